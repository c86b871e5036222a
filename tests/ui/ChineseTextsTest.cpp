/*
 * Checks Chinese text from two sources: Qt's standard buttons, translated while a translation
 * object is alive, and the application's own labels and titles, which are Chinese without these
 * tests installing anything for them.
 */
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>

#include "GuiTestSupport.h"
#include "ui/FolderTree.h"
#include "ui/QtTranslation.h"
#include "ui/TagDialogs.h"

namespace quaverly::ui {
namespace {

// Qt's standard buttons speak Chinese once its translation is installed,
// and English again when it is removed.
TEST(ChineseTexts, QtStandardButtonsWithTheTranslation) {
  // Builds a new box on each call, so its labels come from the translation installed at that
  // moment.
  auto buttonTexts = [] {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Quaverly"), QStringLiteral("?"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    return QStringList{box.button(QMessageBox::Ok)->text(), box.button(QMessageBox::Cancel)->text()};
  };
  {
    // Leaving this scope must uninstall the translation, which acts on the whole application and
    // would reach later tests.
    const CQtChineseTranslation chinese;
    ASSERT_TRUE(chinese.loaded()) << "qt6-translations-l10n is in scripts/packages.txt";
    EXPECT_EQ(buttonTexts(), (QStringList{QStringLiteral("确定"), QStringLiteral("取消")}));
  }
  EXPECT_EQ(buttonTexts(), (QStringList{"OK", "Cancel"}));
}

TEST(ChineseTexts, OurOwnTexts) {
  CFolderTree tree;
  tree.Fill();
  EXPECT_EQ(tree.CdDrivesGroup()->text(), QStringLiteral("CD 驱动器"));
  const std::pair<const char*, const char*> titles[] = {
      {"/m/a.mp3", "ID3 标签编辑器"}, {"/m/b.OGG", "Ogg 标签编辑器"}, {"/m/c.wma", "WMA 标签编辑器"}};
  // The extension decides the title, without regard to case, as .OGG shows.
  for (const auto& [path, title] : titles) EXPECT_EQ(TagEditorTitle(path), QString::fromUtf8(title)) << path;
}

}  // namespace
}  // namespace quaverly::ui
