/*
 * Checks the media list model without a dialog: size texts, column layout, sorting, check counting
 * and the rows built from a CD's table of contents. Rows are made by hand or from a made-up disc,
 * appended to a model, and then read back by row, through item data or through the signal that
 * reports the check count. No files or drives are needed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QStyle>

#include "cd/CDInfo.h"
#include "support/TocEntry.h"
#include "ui/CdTrackRows.h"
#include "ui/MediaListModel.h"

namespace quaverly::ui {
namespace {

TEST(SizeText, UsesTheLargestUnitBelowTheSize) {
  const struct {
    uint64_t bytes;
    // The unit is chosen before rounding: 1048575 bytes is still below 1 MB, so it shows as 1024.0
    // KB, while one byte more gives 1.0 MB. 1023 bytes is 0.999 KB and rounds to 1.0. Zero has no
    // decimal.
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

// Fills just the name, size and bit-rate columns that the sort tests use.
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
    // Bit rates sort as numbers, 9 < 10 < 100, giving "bac"; as text, "9" would come last. Sizes
    // sort by amount, 2.0 KB < 900.0 KB < 1.0 MB, giving "cba".
    const char* ascending;
  } cases[] = {{0, "abc"}, {4, "bac"}, {2, "cba"}};
  for (const auto& c : cases) {
    // A new model for each case, because a model remembers the last sorted column and its
    // direction.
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
  // Attached after Append, so the counts below cover the check changes alone.
  QSignalSpy spy(&model, &MediaListModel::checkCountChanged);

  model.setData(model.index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
  ASSERT_EQ(spy.count(), 1);
  // The signal carries the ticked count, then the row count. Appended rows start ticked, so
  // clearing one of three gives 2 and 3.
  EXPECT_EQ(spy.last(), (QList<QVariant>{2, 3}));

  model.SetAllChecked(false);
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(spy.last(), (QList<QVariant>{0, 3}));
  EXPECT_EQ(model.CheckedCount(), 0);
}

TEST(CdTrackRows, ShowWhatAFileOfTheSamePcmShowsAndLeaveDataTracksUnticked) {
  cd::CDInfo disc;
  // Two audio tracks (2:51.73 and 1 s + 25 sectors) and a data track in a second session.
  disc.tracks[0] = test::TocEntry(0x00, 1, 0);
  disc.tracks[1] = test::TocEntry(0x00, 2, 12898);
  disc.tracks[2] = test::TocEntry(0x04, 3, 23000);
  // 0xAA is the lead-out, which ends the last track. It isn't included in trackCount, so it gets
  // no row.
  disc.tracks[3] = test::TocEntry(0x00, 0xAA, 24000);
  disc.trackCount = 3;
  const QList<MediaRow> rows = CdTrackRows(disc, QStringLiteral("DRIVE/"));
  ASSERT_EQ(rows.size(), 3);
  // 12898 sectors at 75 per second are 171 seconds and 73 sectors; the rest is cut off, not
  // rounded up to 2:52.
  EXPECT_EQ(rows[0].texts[3], QStringLiteral("00:02:51"));
  EXPECT_EQ(rows[0].texts[4], QStringLiteral("1411"));
  EXPECT_TRUE(rows[0].checked);
  EXPECT_FALSE(rows[0].dataTrack);
  EXPECT_TRUE(rows[2].dataTrack);
  EXPECT_FALSE(rows[2].checked);

  MediaListModel model;
  const QIcon audio = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
  const QIcon data = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
  model.SetRowIcon(audio);
  model.SetDataIcon(data);
  model.Append(rows);
  // QIcon has no equality operator; copies of one icon share a cache key, so the keys are compared
  // instead.
  EXPECT_EQ(model.data(model.index(0, 0), Qt::DecorationRole).value<QIcon>().cacheKey(), audio.cacheKey());
  EXPECT_EQ(model.data(model.index(2, 0), Qt::DecorationRole).value<QIcon>().cacheKey(), data.cacheKey());
  EXPECT_EQ(model.CheckedCount(), 2);
}

}  // namespace
}  // namespace quaverly::ui
