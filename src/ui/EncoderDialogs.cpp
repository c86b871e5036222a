/*
 * Builds the property dialogs of the MP3, Ogg, FLAC and Opus encoders. Each constructor loads its
 * controls from an EncoderSettings; Result takes another one, overwrites just that encoder's
 * fields and returns it, so the other encoders' settings pass through untouched. List indexes and
 * button-group ids are themselves the stored values, so the order of items and buttons is part of
 * the settings format. The MP3 and Ogg dialogs keep the settings they opened with, to return a
 * stored value that their controls could not show. Their rule methods only enable or disable
 * controls and never change a value.
 */
#include "ui/EncoderDialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <algorithm>
#include <QVBoxLayout>

#include "pipeline/Bitrates.h"
#include "ui/ControlIds.h"

namespace quaverly::ui {
namespace {

// `value` is an item index, not a bit rate. The explicit -1 matters because a combo box selects
// its first item by itself when filled; without it an out-of-range value would turn into item 0.
// With ten items, a stored 12 shows as an empty list and ListValue later hands 12 back.
QComboBox* MakeList(QWidget* parent, int id, const QStringList& items, int8_t value) {
  auto* list = WithId(new QComboBox(parent), id);
  list->addItems(items);
  list->setCurrentIndex(value >= 0 && value < list->count() ? value : -1);
  return list;
}

// A list left without a selection (its stored value was out of range)
// gives the stored value back unchanged.
int8_t ListValue(const QComboBox* list, int8_t initial) {
  return list->currentIndex() >= 0 ? static_cast<int8_t>(list->currentIndex()) : initial;
}

}  // namespace

// The items follow kBitrateList, so an item's index is the position in that table, and that index
// is what the settings store. Reordering the table would change what saved settings mean.
QStringList BitrateItemTexts() {
  QStringList items;
  for (uint32_t kbps : kBitrateList) items << QString::asprintf("%u kbps", kbps);
  return items;
}

QString Mp3QualityText(int position) {
  // Stays for positions 1 to 5, so 3 gives "( 3 : 高 )" and 7 gives "( 7 : 低 )".
  const char* word = "高";
  if (position == 0)
    word = "最好";
  else if (position == 6)
    word = "中等";
  else if (position == 7 || position == 8)
    word = "低";
  else if (position == 9)
    word = "快速模式";
  return QStringLiteral("( %1 : %2 )").arg(position).arg(QString::fromUtf8(word));
}

CMp3Dialog::CMp3Dialog(const EncoderSettings& settings, QWidget* parent) : QDialog(parent), initial_(settings) {
  SetControlId(this, 159);
  setWindowTitle(QStringLiteral("MP3 编码器属性"));
  const QStringList bitrates = BitrateItemTexts();
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  layout->addLayout(grid);

  // The group ids 0 and 1 are the values of mp3RateMode; the control ids 1009 and 1010 play no
  // part in what is stored.
  rateMode_ = new QButtonGroup(this);
  auto* cbrButton = WithId(new QRadioButton(QStringLiteral("固定比特率"), this), 1009);
  auto* vbrButton = WithId(new QRadioButton(QStringLiteral("可变比特率"), this), 1010);
  rateMode_->addButton(cbrButton, 0);
  rateMode_->addButton(vbrButton, 1);
  // button() returns null for an unknown id, so an out-of-range mode leaves both buttons unchecked
  // and Result gives the stored mode back.
  if (QAbstractButton* b = rateMode_->button(settings.mp3RateMode)) b->setChecked(true);

  cbr_ = MakeList(this, 1026, bitrates, settings.mp3Cbr);
  vbrMin_ = MakeList(this, 1027, bitrates, settings.mp3VbrMin);
  vbrMax_ = MakeList(this, 1028, bitrates, settings.mp3VbrMax);
  vbrQuality_ = MakeList(this, 1029,
                         {"0 - ~1:4", "1 - ~1:5", "2 - ~1:6", "3 - ~1:7", "4 - ~1:9", "5 - ~1:9", "6 - ~1:10",
                          "7 - ~1:11", "8 - ~1:12", "9 - ~1:14"},
                         settings.mp3VbrQuality);
  // First "与源相同": the source's rate, as every file was encoded before a
  // rate could be picked; a rate below it is used only once picked here.
  sampleRate_ = MakeList(this, 1019,
                         {QStringLiteral("与源相同"), "48 kHz", "44.1 kHz", "32 kHz", "24 kHz", "22.05 kHz", "16 kHz"},
                         settings.mp3Resample != 0 ? static_cast<int8_t>(settings.mp3SampleRate + 1) : 0);

  // The list's items are kbit/s ("128 kbps"), so is the unit beside it.
  auto* cbrUnit = new QLabel(QStringLiteral("kbit/s"), this);
  auto* minLabel = new QLabel(QStringLiteral("最小"), this);
  auto* maxLabel = new QLabel(QStringLiteral("最大"), this);
  auto* qualityLabel = new QLabel(QStringLiteral("VBR 品质"), this);
  grid->addWidget(cbrButton, 0, 0);
  grid->addWidget(cbr_, 0, 1);
  grid->addWidget(cbrUnit, 0, 2);
  grid->addWidget(vbrButton, 1, 0);
  grid->addWidget(minLabel, 2, 0);
  grid->addWidget(vbrMin_, 2, 1);
  grid->addWidget(maxLabel, 3, 0);
  grid->addWidget(vbrMax_, 3, 1);
  grid->addWidget(qualityLabel, 4, 0);
  grid->addWidget(vbrQuality_, 4, 1);
  // The two radio buttons are in neither group, since they must stay enabled for the user to
  // switch modes.
  cbrControls_ = {cbr_, cbrUnit};
  vbrControls_ = {minLabel, vbrMin_, maxLabel, vbrMax_, qualityLabel, vbrQuality_};
  // idClicked reports user clicks but not setChecked, which is why the constructor also calls the
  // rule itself once everything exists.
  connect(rateMode_, &QButtonGroup::idClicked, this, &CMp3Dialog::ApplyRateModeRule);
  grid->addWidget(new QLabel(QStringLiteral("目标采样率"), this), 5, 0);
  grid->addWidget(sampleRate_, 5, 1);

  auto* modeBox = new QGroupBox(QStringLiteral("模式选择"), this);
  auto* modeLayout = new QVBoxLayout(modeBox);
  mode_ = new QButtonGroup(this);
  const char* modeTexts[] = {"标准立体声", "联合立体声", "双声道", "单声道"};
  // Created before the loop because the loop places it right below the second button.
  midSide_ = WithId(new QCheckBox(QStringLiteral("强制使用中侧立体声"), modeBox), 1082);
  midSide_->setChecked(settings.mp3ForcedMidSide != 0);
  for (int i = 0; i < 4; ++i) {
    // The loop index serves both as the stored mode and as the offset of the control id: mode 2 is
    // control 1013.
    auto* button = WithId(new QRadioButton(QString::fromUtf8(modeTexts[i]), modeBox), 1011 + i);
    mode_->addButton(button, i);
    modeLayout->addWidget(button);
    if (i == 1) modeLayout->addWidget(midSide_);  // belongs to joint stereo, outside the numbering
  }
  if (QAbstractButton* b = mode_->button(settings.mp3Mode)) b->setChecked(true);
  connect(mode_, &QButtonGroup::idClicked, this, &CMp3Dialog::ApplyModeRule);
  layout->addWidget(modeBox);

  auto* qualityRow = new QHBoxLayout;
  qualityRow->addWidget(new QLabel(QStringLiteral("编码品质:"), this));
  quality_ = WithId(new QSlider(Qt::Horizontal, this), 1081);
  quality_->setRange(0, 9);
  // The default page step of 10 would jump across the whole 0 to 9 range at once.
  quality_->setPageStep(1);
  quality_->setTickPosition(QSlider::TicksBelow);
  qualityText_ = WithId(new QLabel(QStringLiteral("( 高 )"), this), 1083);
  connect(quality_, &QSlider::valueChanged, this, [this](int position) { qualityText_->setText(Mp3QualityText(position)); });
  // The slider limits the value to its range, so a stored 12 becomes 9, and Result then writes 9.
  // Unlike the lists, it does not keep an out-of-range value.
  quality_->setValue(settings.mp3Quality);
  // Needed for a stored 0: the slider already stands there, so setValue emits no valueChanged and
  // the placeholder text would remain.
  qualityText_->setText(Mp3QualityText(quality_->value()));
  qualityRow->addWidget(quality_);
  qualityRow->addWidget(qualityText_);
  layout->addLayout(qualityRow);

  AddOkCancel(this, layout);
  ApplyModeRule();
  ApplyRateModeRule();
}

// Disabling the box keeps its tick, so Result stores the tick whichever mode is chosen.
void CMp3Dialog::ApplyModeRule() { midSide_->setEnabled(mode_->checkedId() == 1); }

// Only what the chosen rate mode uses can be changed; the rest keeps its value.
void CMp3Dialog::ApplyRateModeRule() {
  // With no button checked the id is -1, which counts as constant bit rate here.
  const bool vbr = rateMode_->checkedId() == 1;
  for (QWidget* w : cbrControls_) w->setEnabled(!vbr);
  for (QWidget* w : vbrControls_) w->setEnabled(vbr);
}

// Disabled controls are read too, so the values of the rate mode not in use are kept for a later
// switch.
EncoderSettings CMp3Dialog::Result(EncoderSettings settings) const {
  settings.mp3RateMode = rateMode_->checkedId() >= 0 ? static_cast<int8_t>(rateMode_->checkedId()) : initial_.mp3RateMode;
  settings.mp3Cbr = ListValue(cbr_, initial_.mp3Cbr);
  settings.mp3VbrMin = ListValue(vbrMin_, initial_.mp3VbrMin);
  settings.mp3VbrMax = ListValue(vbrMax_, initial_.mp3VbrMax);
  settings.mp3VbrQuality = ListValue(vbrQuality_, initial_.mp3VbrQuality);
  // Index 0 means the source's rate, so the real rates are shifted by one: picking "44.1 kHz" at
  // index 2 stores rate 1, and the constructor adds the one back. With no selection neither branch
  // runs, and both fields stay as they came in `settings`.
  if (sampleRate_->currentIndex() == 0) {
    settings.mp3Resample = 0;  // the stored rate stays for the day one is picked again
  } else if (sampleRate_->currentIndex() > 0) {
    settings.mp3Resample = 1;
    settings.mp3SampleRate = static_cast<int8_t>(sampleRate_->currentIndex() - 1);
  }
  settings.mp3Quality = static_cast<int8_t>(quality_->value());
  settings.mp3Mode = mode_->checkedId() >= 0 ? static_cast<int8_t>(mode_->checkedId()) : initial_.mp3Mode;
  settings.mp3ForcedMidSide = midSide_->isChecked() ? 1 : 0;
  return settings;
}

COggDialog::COggDialog(const EncoderSettings& settings, QWidget* parent) : QDialog(parent), initial_(settings) {
  SetControlId(this, 170);
  setWindowTitle(QStringLiteral("OGG 编码器属性"));
  const QStringList bitrates = BitrateItemTexts();
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  layout->addLayout(grid);
  mode_ = new QButtonGroup(this);
  auto* rateButton = WithId(new QRadioButton(QStringLiteral("比特率模式"), this), 1009);
  auto* qualityButton = WithId(new QRadioButton(QStringLiteral("质量模式"), this), 1010);
  mode_->addButton(rateButton, 0);
  mode_->addButton(qualityButton, 1);
  (settings.oggMode == 1 ? qualityButton : rateButton)->setChecked(true);
  // Control ids need only be distinct within one dialog: 1028 is a spin box here but a list in the
  // MP3 dialog.
  min_ = MakeList(this, 1027, bitrates, settings.oggMin);
  max_ = MakeList(this, 1026, bitrates, settings.oggMax);
  // oggenc's scale: -1 (smallest) to 10 (best); 3 is its default.
  quality_ = WithId(new QSpinBox(this), 1028);
  quality_->setRange(-1, 10);
  // An out-of-range quality opens at the nearest limit, for example 15 as 10, and Result stores
  // that limit.
  quality_->setValue(std::clamp<int>(settings.oggQuality, -1, 10));
  auto* minLabel = new QLabel(QStringLiteral("最小比特率:"), this);
  auto* maxLabel = new QLabel(QStringLiteral("最大比特率:"), this);
  auto* qualityLabel = new QLabel(QStringLiteral("质量 (-1 至 10):"), this);
  grid->addWidget(rateButton, 0, 0, 1, 2);
  grid->addWidget(minLabel, 1, 0);
  grid->addWidget(min_, 1, 1);
  grid->addWidget(maxLabel, 2, 0);
  grid->addWidget(max_, 2, 1);
  grid->addWidget(qualityButton, 3, 0, 1, 2);
  grid->addWidget(qualityLabel, 4, 0);
  grid->addWidget(quality_, 4, 1);
  rateControls_ = {minLabel, min_, maxLabel, max_};
  qualityControls_ = {qualityLabel, quality_};
  connect(mode_, &QButtonGroup::idClicked, this, &COggDialog::ApplyModeRule);
  AddOkCancel(this, layout);
  ApplyModeRule();
}

// Switching modes leaves the values of the disabled side in place, and Result stores both sides.
void COggDialog::ApplyModeRule() {
  const bool quality = mode_->checkedId() == 1;
  for (QWidget* w : rateControls_) w->setEnabled(!quality);
  for (QWidget* w : qualityControls_) w->setEnabled(quality);
}

EncoderSettings COggDialog::Result(EncoderSettings settings) const {
  settings.oggMin = ListValue(min_, initial_.oggMin);
  settings.oggMax = ListValue(max_, initial_.oggMax);
  // Any stored mode other than 1 opened as the bit-rate mode and is written back as 0.
  settings.oggMode = static_cast<int8_t>(mode_->checkedId() == 1 ? 1 : 0);
  settings.oggQuality = static_cast<int8_t>(quality_->value());
  return settings;
}

// Keeps no copy of the settings: both controls hold a valid value from the start, so Result needs
// no fallback.
CFlacDialog::CFlacDialog(const EncoderSettings& settings, QWidget* parent) : QDialog(parent) {
  SetControlId(this, 171);
  setWindowTitle(QStringLiteral("FLAC 编码器属性"));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  layout->addLayout(grid);
  level_ = WithId(new QSpinBox(this), 1121);
  level_->setRange(0, 8);
  level_->setValue(std::clamp<int>(settings.flacLevel, 0, 8));
  verify_ = WithId(new QCheckBox(QStringLiteral("编码时校验 (解码比较每一帧)"), this), 1122);
  verify_->setChecked(settings.flacVerify != 0);
  grid->addWidget(new QLabel(QStringLiteral("压缩级别 (0 最快 至 8 最小):"), this), 0, 0);
  grid->addWidget(level_, 0, 1);
  grid->addWidget(verify_, 1, 0, 1, 2);
  AddOkCancel(this, layout);
}

EncoderSettings CFlacDialog::Result(EncoderSettings settings) const {
  settings.flacLevel = static_cast<int8_t>(level_->value());
  settings.flacVerify = verify_->isChecked() ? 1 : 0;
  return settings;
}

COpusDialog::COpusDialog(const EncoderSettings& settings, QWidget* parent) : QDialog(parent) {
  SetControlId(this, 172);
  setWindowTitle(QStringLiteral("Opus 编码器属性"));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  layout->addLayout(grid);
  bitrate_ = WithId(new QSpinBox(this), 1123);
  // The range has to come before the value: a spin box starts with a maximum of 99 and would cut a
  // higher bit rate down to that.
  bitrate_->setRange(kMinOpusBitrate, kMaxOpusBitrate);
  bitrate_->setSuffix(QStringLiteral(" kbps"));
  bitrate_->setValue(std::clamp(settings.opusBitrate, kMinOpusBitrate, kMaxOpusBitrate));
  grid->addWidget(new QLabel(QStringLiteral("比特率:"), this), 0, 0);
  grid->addWidget(bitrate_, 0, 1);
  mode_ = new QButtonGroup(this);
  const QString modes[] = {QStringLiteral("可变比特率"), QStringLiteral("受限可变比特率"), QStringLiteral("固定比特率")};
  for (int i = 0; i < 3; ++i) {
    auto* button = WithId(new QRadioButton(modes[i], this), 1124 + i);
    mode_->addButton(button, i);
    // A mode outside 0 to 2 falls back to the first button, so a stored 7 opens as variable bit
    // rate and is saved as 0.
    button->setChecked(i == (settings.opusMode >= 0 && settings.opusMode <= 2 ? settings.opusMode : 0));
    grid->addWidget(button, 1 + i, 0, 1, 2);
  }
  AddOkCancel(this, layout);
}

EncoderSettings COpusDialog::Result(EncoderSettings settings) const {
  settings.opusBitrate = bitrate_->value();
  // The constructor always checks one button; the max only keeps the "none checked" id of -1 out
  // of the settings.
  settings.opusMode = static_cast<int8_t>(std::max(mode_->checkedId(), 0));
  return settings;
}

}  // namespace quaverly::ui
