#pragma once
#include <QDialog>

#include "common/AppPaths.h"

namespace quaverly::ui {

// Name, version and the maker's home page ([About] HomePage in Brondel.ini).
class CAboutDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr const char* kDefaultHomePage = "https://quaverly.org/";

  explicit CAboutDialog(const AppPaths& paths, QWidget* parent = nullptr);

  static QString HomePage(const AppPaths& paths);
};

}  // namespace quaverly::ui
