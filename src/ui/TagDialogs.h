#pragma once
#include <QDialog>
#include <functional>
#include <string>

#include "tags/MediaFileInfo.h"
#include "tags/TagFieldWriter.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace quaverly::ui {

// The tag editor's title for the file at `path`: "ID3 标签编辑器", or the
// format's name for Ogg and WMA files and CD tracks.
QString TagEditorTitle(const std::string& path);

// The genre list of both tag dialogs: the ID3v1 names sorted, "Other" selected.
void FillGenreList(QComboBox* list);
// The year list: "1995" to "2007"; other years are typed.
void FillYearList(QComboBox* list);

// The fields both tag dialogs share, with their control ids.
struct TagFieldControls {
  QLineEdit* title = nullptr;   // 1087
  QLineEdit* artist = nullptr;  // 1206
  QLineEdit* album = nullptr;   // 1107
  QLineEdit* track = nullptr;   // 1008
  QComboBox* year = nullptr;    // 1027, with an edit field
  QComboBox* genre = nullptr;   // 1026
};

// The text of a tag save that did not reach `path`.
QString TagSaveFailedText(const std::string& path);

// The tag editor (dialog 163) of one file. Opening reads the file's tags,
// each whole; OK writes only the fields the user changed and closes, or
// says that the save failed and stays open.
class CTagEditorDialog : public QDialog {
  Q_OBJECT
 public:
  // Saves the changed fields; the error's text is shown.
  using Saver = std::function<Result(const TagFieldEdits& changes)>;

  explicit CTagEditorDialog(std::string path, QWidget* parent = nullptr);
  // The editor over texts kept elsewhere than in a file (a CD track's):
  // `path` names the row, `shown` fills the fields, `save` takes the changes.
  // The track number and the comment are shown but not editable.
  CTagEditorDialog(std::string path, const TagFieldEdits& shown, Saver save, QWidget* parent = nullptr);

  // The tags as the fields show them.
  TagFieldEdits Shown() const;
  // The fields whose text differs from what the dialog opened with.
  TagFieldEdits Changes() const;
  void accept() override;

 private:
  void Build();
  void Show(const TagFieldEdits& tags);

  std::string path_;
  Saver save_;
  TagFieldEdits opened_;  // as shown when the dialog opened
  QLabel* name_ = nullptr;
  TagFieldControls fields_;
  QPlainTextEdit* comment_ = nullptr;
};

// The batch tag editor (dialog 169): the ticked fields are set on every
// selected file, the others are left alone.
class CBatchTagDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CBatchTagDialog(QWidget* parent = nullptr);

  // The ticked fields with their texts.
  TagFieldEdits Edits() const;

 private:
  QCheckBox* Tick(int id, const char* text, QWidget* field);

  TagFieldControls fields_;
  QLineEdit* comment_ = nullptr;
  QCheckBox* titleOn_ = nullptr;
  QCheckBox* artistOn_ = nullptr;
  QCheckBox* albumOn_ = nullptr;
  QCheckBox* trackOn_ = nullptr;
  QCheckBox* yearOn_ = nullptr;
  QCheckBox* genreOn_ = nullptr;
  QCheckBox* commentOn_ = nullptr;
};

}  // namespace quaverly::ui
