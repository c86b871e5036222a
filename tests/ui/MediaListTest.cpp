#include <gtest/gtest.h>

#include <QSignalSpy>

#include "ui/MediaListModel.h"

namespace quaverly::ui {
namespace {

TEST(SizeText, UsesTheLargestUnitBelowTheSize) {
  const struct {
    uint64_t bytes;
    const char* text;
  } cases[] = {{0, "0 KB"}, {1023, "1.0 KB"}, {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {1073741824, "1.0 GB"}};
  for (const auto& c : cases) EXPECT_EQ(SizeText(c.bytes).toStdString(), c.text) << c.bytes;
}

TEST(MediaListModel, ColumnsComeFromTheLayoutText) {
  const MediaListModel model;
  ASSERT_EQ(model.columnCount(), kColumnCount);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("文件名称"));
  EXPECT_EQ(model.headerData(16, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("路径"));
  EXPECT_EQ(model.columns()[2].sortKind, SortKind::Size);
  EXPECT_EQ(model.columns()[12].heading, QStringLiteral("BPS(采样位数)"));
  EXPECT_EQ(model.columns()[5].width, 300);
}

MediaRow Row(const char* name, const char* size, const char* bitrate) {
  MediaRow r;
  r.texts[0] = QString::fromUtf8(name);
  r.texts[2] = QString::fromUtf8(size);
  r.texts[4] = QString::fromUtf8(bitrate);
  return r;
}

QString Names(const MediaListModel& model) {
  QString names;
  for (int i = 0; i < model.rowCount(); ++i) names += model.Row(i).texts[0];
  return names;
}

TEST(MediaListModel, SortsByKindAndReversesOnASecondClick) {
  // Text order, number order and size order all differ from one another.
  const struct {
    int column;
    const char* ascending;
  } cases[] = {{0, "abc"}, {4, "bac"}, {2, "cba"}};
  for (const auto& c : cases) {
    MediaListModel model;
    model.Append({Row("b", "900.0 KB", "9"), Row("a", "1.0 MB", "10"), Row("c", "2.0 KB", "100")});
    model.SortByColumn(c.column);
    EXPECT_EQ(Names(model), c.ascending) << c.column;
    model.SortByColumn(c.column);
    QString reversed = QString::fromUtf8(c.ascending);
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(Names(model), reversed) << c.column;
  }
}

TEST(MediaListModel, AnotherColumnStartsAscendingAgain) {
  MediaListModel model;
  model.Append({Row("b", "900.0 KB", "9"), Row("a", "1.0 MB", "10"), Row("c", "2.0 KB", "100")});
  model.SortByColumn(0);
  model.SortByColumn(0);
  model.SortByColumn(4);
  EXPECT_EQ(Names(model), "bac");
  EXPECT_TRUE(model.sortAscending());
}

TEST(MediaListModel, CountsChecksOncePerBulkChange) {
  MediaListModel model;
  model.Append({Row("a", "", ""), Row("b", "", ""), Row("c", "", "")});
  QSignalSpy spy(&model, &MediaListModel::checkCountChanged);

  model.setData(model.index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.last(), (QList<QVariant>{2, 3}));

  model.SetAllChecked(false);
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(spy.last(), (QList<QVariant>{0, 3}));
  EXPECT_EQ(model.CheckedCount(), 0);
}

}  // namespace
}  // namespace quaverly::ui
