/*
 * Two dialogs edit tag fields as text. The single editor builds its controls, fills them and at
 * once reads them back as the state to compare with; OK passes just the differences to a saver,
 * which writes to a file or to wherever the caller keeps the texts. The batch editor saves nothing
 * itself: its caller fetches the ticked fields after the dialog was accepted. In both, an unset
 * optional means "leave this field alone", while an empty string is a value.
 */
#include "ui/TagDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "common/InputKind.h"
#include "common/Utf8.h"
#include "tags/Id3Genres.h"
#include "ui/ControlIds.h"

namespace quaverly::ui {
namespace {

// A missing tag and an empty one both come out as empty text.
QString Text(const std::optional<std::string>& text) { return QString::fromStdString(text.value_or(std::string())); }

TagFieldControls MakeTagFieldControls(QWidget* parent) {
  TagFieldControls f;
  f.title = WithId(new QLineEdit(parent), 1087);
  f.artist = WithId(new QLineEdit(parent), 1206);
  f.album = WithId(new QLineEdit(parent), 1107);
  f.track = WithId(new QLineEdit(parent), 1008);
  f.year = WithId(new QComboBox(parent), 1027);
  f.year->setEditable(true);
  // Otherwise pressing Enter in the year field would add the typed text to the list.
  f.year->setInsertPolicy(QComboBox::NoInsert);
  FillYearList(f.year);
  f.genre = WithId(new QComboBox(parent), 1026);
  FillGenreList(f.genre);
  return f;
}

// The file's genre, selected; a genre the list lacks (or none) is added
// for this file, so that OK writes back what the file had.
void SelectGenre(QComboBox* list, const QString& genre) {
  for (int i = 0; i < list->count(); ++i) {
    // Case is ignored, so a file's "rock" selects the entry "Rock" and the field then shows the
    // list's spelling. An empty genre matches nothing and falls through to the insertion below.
    if (!genre.isEmpty() && list->itemText(i).compare(genre, Qt::CaseInsensitive) == 0) {
      list->setCurrentIndex(i);
      return;
    }
  }
  // Each call that finds no match adds another entry, so this is meant for one call per dialog.
  list->insertItem(0, genre);
  list->setCurrentIndex(0);
}

// The list's entry for the year, or the year typed into the field.
void SelectYear(QComboBox* list, const QString& year) {
  const int index = year.isEmpty() ? -1 : list->findText(year);
  // The index is set before the text because setting -1 clears the edit field. "2003" selects
  // index 8; "2010" or a full date is not in the list, gives -1 and is then put in as typed text.
  list->setCurrentIndex(index);
  if (index < 0) list->setEditText(year);
}

}  // namespace

void FillGenreList(QComboBox* list) {
  QStringList names;
  for (const char* name : kId3Genres) names << QString::fromUtf8(name);
  // Sorting breaks the link between position and ID3 genre number, so callers must use the entry's
  // text and not its index.
  std::sort(names.begin(), names.end(),
            [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  list->addItems(names);
  list->setCurrentIndex(list->findText(QStringLiteral("Other")));
}

void FillYearList(QComboBox* list) {
  for (int year = 1995; year <= 2007; ++year) list->addItem(QString::number(year));
}

QString TagEditorTitle(const std::string& path) {
  // The tags of Ogg and WMA files are no ID3 tags, nor are a CD's album
  // texts: the title names what is edited.
  switch (ClassifyInput(path)) {
    case kInputOgg: return QStringLiteral("Ogg 标签编辑器");
    case kInputWma: return QStringLiteral("WMA 标签编辑器");
    default: break;
  }
  if (std::filesystem::path(path).extension() == ".cda") return QStringLiteral("CD 标签编辑器");
  return QStringLiteral("ID3 标签编辑器");
}

CTagEditorDialog::CTagEditorDialog(std::string path, QWidget* parent) : QDialog(parent), path_(std::move(path)) {
  // The path is copied from the member, since the parameter of the same name has already been
  // moved from.
  save_ = [path = path_](const TagFieldEdits& changes) {
    if (const Result saved = WriteTagFields(path, changes); !saved)
      return Result::Error(TagSaveFailedText(path).toStdString());
    return Result::Ok();
  };
  // Build() creates the controls that Show() fills, so it has to run first.
  Build();
  // Protected content and files the editor cannot open show empty fields.
  ResultOf<TagFieldEdits> tags = ReadTagFields(path_);
  Show(tags ? *tags : TagFieldEdits{});
  // The snapshot is read back from the controls and not taken from the tags. Showing can alter a
  // value (a missing tag turns into empty text, "rock" into "Rock"), and comparing with the tags
  // would report such fields as edited.
  opened_ = Shown();
}

CTagEditorDialog::CTagEditorDialog(std::string path, const TagFieldEdits& shown, Saver save, QWidget* parent)
    : QDialog(parent), path_(std::move(path)), save_(std::move(save)) {
  Build();
  // Show() sets the name only if the path exists on disk, which a row kept elsewhere need not do,
  // so it is set here as well.
  name_->setText(QString::fromStdString(std::filesystem::path(path_).filename().string()));
  // The user cannot alter these two, so they keep matching the snapshot and do not reach the
  // saver.
  fields_.track->setReadOnly(true);
  comment_->setReadOnly(true);
  Show(shown);
  opened_ = Shown();
}

// Needs path_ to be set, as the title is derived from it. Runs once, from either constructor,
// before any field is touched.
void CTagEditorDialog::Build() {
  SetControlId(this, 163);
  setWindowTitle(TagEditorTitle(path_));
  auto* layout = new QVBoxLayout(this);
  name_ = WithId(new QLabel(this), 1086);
  name_->setAlignment(Qt::AlignCenter);
  layout->addWidget(name_);
  auto* grid = new QGridLayout;
  layout->addLayout(grid);
  const auto row = [&](const char* label, QWidget* field) {
    // The row number is taken once: adding the label raises rowCount(), and asking again would put
    // the field one row below its label.
    const int r = grid->rowCount();
    grid->addWidget(new QLabel(QString::fromUtf8(label), this), r, 0, Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(field, r, 1);
  };
  fields_ = MakeTagFieldControls(this);
  row("标题:", fields_.title);
  row("艺术家:", fields_.artist);
  row("专辑:", fields_.album);
  row("曲目号码:", fields_.track);
  row("发行年:", fields_.year);
  row("流派:", fields_.genre);
  row("备注:", comment_ = WithId(new QPlainTextEdit(this), 1010));
  // Tab then moves on to the next control instead of being typed into the comment.
  comment_->setTabChangesFocus(true);
  AddOkCancel(this, layout);
}

void CTagEditorDialog::Show(const TagFieldEdits& tags) {
  std::error_code ec;
  // The error_code overload reports a failed check as false instead of throwing; the name label
  // then keeps its text.
  if (std::filesystem::exists(path_, ec))
    name_->setText(QString::fromStdString(std::filesystem::path(path_).filename().string()));
  fields_.title->setText(Text(tags.title));
  fields_.artist->setText(Text(tags.artist));
  fields_.album->setText(Text(tags.album));
  fields_.track->setText(Text(tags.track));
  comment_->setPlainText(Text(tags.comment));
  SelectGenre(fields_.genre, Text(tags.genre));
  SelectYear(fields_.year, Text(tags.year));
}

// Sets all seven fields, even those with empty text, so that Changes() compares string with
// string.
TagFieldEdits CTagEditorDialog::Shown() const {
  TagFieldEdits shown;
  shown.title = fields_.title->text().toStdString();
  shown.artist = fields_.artist->text().toStdString();
  shown.album = fields_.album->text().toStdString();
  shown.track = fields_.track->text().toStdString();
  shown.comment = comment_->toPlainText().toStdString();
  shown.genre = fields_.genre->currentText().toStdString();
  shown.year = fields_.year->currentText().toStdString();
  return shown;
}

TagFieldEdits CTagEditorDialog::Changes() const {
  TagFieldEdits changes = Shown();
  // Starts from all the shown texts and unsets the ones equal to the snapshot. If only the year
  // goes from "2003" to "2004", only the year stays set; a title that was cleared stays set as an
  // empty string. A field added to TagFieldEdits and Shown() must be listed here too, or it would
  // count as changed every time.
  for (auto member : {&TagFieldEdits::title, &TagFieldEdits::artist, &TagFieldEdits::album, &TagFieldEdits::track,
                      &TagFieldEdits::year, &TagFieldEdits::genre, &TagFieldEdits::comment})
    if (changes.*member == opened_.*member) (changes.*member).reset();
  return changes;
}

QString TagSaveFailedText(const std::string& path) {
  return QStringLiteral("保存标签失败: %1\r\n请确定文件未被标记为只读!")
      .arg(QString::fromStdString(std::filesystem::path(path).filename().string()));
}

void CTagEditorDialog::accept() {
  // Fields the user left alone are not written: the file keeps their whole
  // stored values (a full date, "3/12", a long comment).
  const TagFieldEdits changes = Changes();
  // With nothing changed the saver is not called, yet the dialog still closes as accepted.
  if (changes.Any()) {
    if (const Result saved = save_(changes); !saved) {
      QMessageBox::warning(this, windowTitle(), QString::fromStdString(saved.text()));
      // Leaves the typed texts and the snapshot untouched, so the next OK tries the same changes
      // again.
      return;
    }
  }
  QDialog::accept();
}

CBatchTagDialog::CBatchTagDialog(QWidget* parent) : QDialog(parent) {
  SetControlId(this, 169);
  setWindowTitle(QStringLiteral("批量标签编辑器"));
  auto* layout = new QVBoxLayout(this);
  auto* notes = new QGroupBox(QStringLiteral("说明"), this);
  auto* notesLayout = new QVBoxLayout(notes);
  notesLayout->addWidget(new QLabel(QStringLiteral("请选中你想要输入的标签进行设置。"), notes));
  layout->addWidget(notes);

  fields_ = MakeTagFieldControls(this);
  // Filling the list selected its first year; clearing that keeps a ticked but untouched year from
  // writing 1995.
  fields_.year->setCurrentIndex(-1);
  comment_ = WithId(new QLineEdit(this), 1010);
  // Tick() works on the field it is given, so the controls above must exist by now.
  titleOn_ = Tick(1088, "标题:", fields_.title);
  artistOn_ = Tick(1017, "艺术家:", fields_.artist);
  albumOn_ = Tick(1089, "专辑:", fields_.album);
  trackOn_ = Tick(1022, "曲目号码:", fields_.track);
  yearOn_ = Tick(1090, "发行年:", fields_.year);
  genreOn_ = Tick(1091, "流派:", fields_.genre);
  commentOn_ = Tick(1092, "备注:", comment_);

  auto* grid = new QGridLayout;
  layout->addLayout(grid);
  const std::pair<QCheckBox*, QWidget*> rows[] = {
      {titleOn_, fields_.title}, {artistOn_, fields_.artist}, {albumOn_, fields_.album},
      {trackOn_, fields_.track}, {yearOn_, fields_.year},     {genreOn_, fields_.genre},
      {commentOn_, comment_},
  };
  for (const auto& [box, field] : rows) {
    const int r = grid->rowCount();
    grid->addWidget(box, r, 0);
    grid->addWidget(field, r, 1);
  }
  AddOkCancel(this, layout);
}

QCheckBox* CBatchTagDialog::Tick(int id, const char* text, QWidget* field) {
  auto* box = WithId(new QCheckBox(QString::fromUtf8(text), this), id);
  // Matches the box, which starts unticked; from then on the toggled signal keeps the two in step.
  // Unticking disables the field but keeps its text, which Edits() then ignores.
  field->setEnabled(false);
  connect(box, &QCheckBox::toggled, field, &QWidget::setEnabled);
  return box;
}

TagFieldEdits CBatchTagDialog::Edits() const {
  TagFieldEdits edits;
  const auto take = [](const QCheckBox* on, const QString& text, std::optional<std::string>& field) {
    // A ticked box with an empty field yields an empty string, an unticked one leaves the optional
    // unset. Ticking only the title and typing nothing thus gives title "" and six unset fields.
    if (on->isChecked()) field = text.toStdString();
  };
  take(titleOn_, fields_.title->text(), edits.title);
  take(artistOn_, fields_.artist->text(), edits.artist);
  take(albumOn_, fields_.album->text(), edits.album);
  take(trackOn_, fields_.track->text(), edits.track);
  take(yearOn_, fields_.year->currentText(), edits.year);
  // The list opens on "Other", so that is the result when the genre is ticked and no other entry
  // chosen.
  take(genreOn_, fields_.genre->currentText(), edits.genre);
  take(commentOn_, comment_->text(), edits.comment);
  return edits;
}

}  // namespace quaverly::ui
