#include "ui/TagCommands.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <filesystem>
#include <string>

#include "pipeline/ConversionJob.h"
#include "tags/RenameByTag.h"
#include "tags/TagFieldWriter.h"
#include "ui/CdSide.h"
#include "ui/CdTrackRows.h"
#include "ui/MainDialog.h"
#include "ui/TagDialogs.h"

namespace quaverly::ui {
namespace {

std::vector<std::string> PathsOf(CMainDialog& dialog, const std::vector<int>& rows) {
  std::vector<std::string> paths;
  for (int row : rows) paths.push_back(dialog.Model().Row(row).filePath);
  return paths;
}

// Title, artist, album, comment, track, year and genre of the file's row,
// read again from the file. The list may have been reloaded meanwhile, so
// the row is found by its path.
void RefreshTagCells(CMainDialog& dialog, const std::string& path) {
  MediaListModel& model = dialog.Model();
  const int row = model.FindRow(path);
  if (row < 0) return;
  MediaFileInfo info{};
  dialog.Reader()(path, info);
  const MediaRow fresh = RowFromInfo(path, 0, info);
  for (int column : {5, 6, 7, 8, 13, 14, 15})
    model.setData(model.index(row, column), fresh.texts[static_cast<std::size_t>(column)], Qt::EditRole);
}

struct WaitCursor {
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

void EditTags(CMainDialog& dialog, const std::vector<int>& rows) {
  for (const std::string& path : PathsOf(dialog, rows)) {
    CTagEditorDialog editor(path, &dialog);
    if (editor.exec() == QDialog::Accepted) RefreshTagCells(dialog, path);
  }
}

void EditCdTrackTags(CMainDialog& dialog, const std::vector<int>& rows) {
  // By track number: each save lists the disc again.
  std::vector<int> tracks;
  for (int row : rows) tracks.push_back(dialog.Model().Row(row).trackNumber);
  for (const int track : tracks) {
    MediaListModel& model = dialog.Model();
    int row = 0;
    while (row < model.rowCount() && model.Row(row).trackNumber != track) ++row;
    if (row == model.rowCount() || !dialog.IsCdMode()) return;  // the disc has gone
    const MediaRow& shown = model.Row(row);
    const auto text = [&](int column) { return shown.texts[static_cast<std::size_t>(column)].toStdString(); };
    TagFieldEdits fields;
    fields.title = text(0);
    fields.artist = text(6);
    fields.album = text(7);
    fields.track = text(13);
    fields.year = text(14);
    fields.genre = text(15);
    // Each field is stored under the name the list's own editing uses.
    const auto save = [&dialog, track](const TagFieldEdits& changes) {
      std::vector<std::pair<std::string, std::string>> texts;
      const std::pair<int, const std::optional<std::string>*> columns[] = {
          {0, &changes.title}, {6, &changes.artist}, {7, &changes.album}, {14, &changes.year}, {15, &changes.genre}};
      for (const auto& [column, value] : columns) {
        const std::string name = CdTextName(column, track, dialog.CdSide().Disc());
        if (*value && !name.empty()) texts.emplace_back(name, **value);
      }
      return dialog.CdSide().TypeAlbumTexts(texts);
    };
    CTagEditorDialog editor(shown.filePath, fields, save, &dialog);
    editor.exec();
  }
}

void BatchEditTags(CMainDialog& dialog, const std::vector<int>& rows) {
  if (rows.empty()) return;
  const std::vector<std::string> paths = PathsOf(dialog, rows);
  CBatchTagDialog batch(&dialog);
  if (batch.exec() != QDialog::Accepted) return;
  const TagFieldEdits edits = batch.Edits();
  // A file that cannot be saved does not stop the others; they are named
  // together at the end.
  QStringList failed;
  for (const std::string& path : paths) {
    if (!WriteTagFields(path, edits)) failed << QString::fromStdString(std::filesystem::path(path).filename().string());
    RefreshTagCells(dialog, path);
  }
  if (!failed.isEmpty())
    QMessageBox::warning(&dialog, QStringLiteral("批量标签编辑器"),
                         QStringLiteral("%1 个文件的标签保存失败:\r\n%2\r\n请确定文件未被标记为只读!")
                             .arg(failed.size())
                             .arg(failed.join(QStringLiteral("\r\n"))));
}

void RenameByTag(CMainDialog& dialog, const std::vector<int>& rows, int column) {
  if (rows.empty()) return;
  const WaitCursor wait;
  MediaListModel& model = dialog.Model();
  for (int row : rows) {
    const MediaRow& current = model.Row(row);
    const RenameOutcome outcome =
        RenameFileByTag(current.filePath, current.texts[static_cast<std::size_t>(column)].toStdString(),
                        current.texts[1].toStdString(), MakeUniqueTargetName);
    // A failed rename leaves file and row as they were, without a message.
    if (outcome) model.SetRowPath(row, outcome.newPath);
  }
}

}  // namespace quaverly::ui
