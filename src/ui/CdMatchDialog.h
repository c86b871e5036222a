#pragma once
#include <QDialog>
#include <optional>
#include <vector>

#include "cddb/Cddb.h"

class QListWidget;

namespace quaverly::ui {

// The server found several entries for the disc: the user picks one
// (category, disc identifier and title per line) or cancels the lookup.
class CCdMatchDialog : public QDialog {
  Q_OBJECT
 public:
  CCdMatchDialog(const std::vector<cddb::CddbMatch>& matches, QWidget* parent = nullptr);
  // The chosen line once accepted.
  std::optional<std::size_t> Chosen() const;
  QListWidget* List() const { return list_; }

 private:
  QListWidget* list_ = nullptr;
};

}  // namespace quaverly::ui
