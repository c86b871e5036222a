#pragma once
#include <QDialog>
#include <optional>
#include <vector>

#include "musicbrainz/Release.h"

class QTableWidget;

namespace quaverly::ui {

// MusicBrainz knows several releases of the disc: the user picks one (a row
// each, newest first: title, artist, date, country, label, catalogue number,
// barcode, format, disc n of m) or cancels the lookup.
class CCdReleaseDialog : public QDialog {
  Q_OBJECT
 public:
  CCdReleaseDialog(const std::vector<musicbrainz::Release>& releases, QWidget* parent = nullptr);
  // The chosen row once accepted.
  std::optional<std::size_t> Chosen() const;
  QTableWidget* Table() const { return table_; }

 private:
  QTableWidget* table_ = nullptr;
};

}  // namespace quaverly::ui
