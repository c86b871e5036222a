#pragma once
#include <QDialog>

namespace quaverly {

class CConverterApp;

// The program's only top-level window.
class CMainDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CMainDialog(CConverterApp& app, QWidget* parent = nullptr);

 private:
  CConverterApp& app_;
};

}  // namespace quaverly
