#include <QApplication>

#include "app/ConverterApp.h"
#include "ui/MainDialog.h"

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) files.emplace_back(argv[i]);
  quaverly::CConverterApp app(quaverly::AppPaths::FromEnvironment(), files);
  quaverly::CMainDialog dialog(app);
  dialog.show();
  return qapp.exec();
}
