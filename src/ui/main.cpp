#include <QApplication>
#include <string>
#include <vector>

#include "app/ConverterApp.h"
#include "app/LibraryHooks.h"
#include "ui/MainDialog.h"
#include "ui/QtTranslation.h"

int main(int argc, char** argv) {
  quaverly::InstallLibraryHooks();
  QApplication qapp(argc, argv);  // takes Qt's own options out of argv
  QApplication::setApplicationName(QStringLiteral("Quaverly"));
  QApplication::setApplicationVersion(QStringLiteral(QUAVERLY_VERSION));
  // Matches the installed desktop entry, so a desktop pairs the window with it.
  QApplication::setDesktopFileName(QStringLiteral("io.github.quaverly.Quaverly"));
  // A Chinese program: Qt's own buttons and dialogs speak Chinese too.
  const quaverly::ui::CQtChineseTranslation qtChinese;
  const std::vector<std::string> files(argv + 1, argv + argc);
  quaverly::CConverterApp app(quaverly::AppPaths::FromEnvironment(), files);
  // The main window is the whole program: the process ends when it closes.
  quaverly::ui::CMainDialog dialog(app);
  dialog.exec();
  return 0;
}
