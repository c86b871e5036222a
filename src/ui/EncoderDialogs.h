#pragma once
#include <QDialog>
#include <QString>
#include <QStringList>

#include "app/EncoderSettings.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;

namespace quaverly::ui {

// "32 kbps" ... "320 kbps", the items of every bit-rate list.
QStringList BitrateItemTexts();
// The encoding-quality slider's description of position `position`.
QString Mp3QualityText(int position);

// MP3 encoder properties (dialog 159): the nine MP3 fields. The dialog
// edits a copy; the caller takes it back on OK.
class CMp3Dialog : public QDialog {
  Q_OBJECT
 public:
  explicit CMp3Dialog(const EncoderSettings& settings, QWidget* parent = nullptr);
  // `settings` with the nine MP3 fields as shown.
  EncoderSettings Result(EncoderSettings settings) const;

 private:
  void ApplyModeRule();

  EncoderSettings initial_;
  QButtonGroup* rateMode_ = nullptr;
  QComboBox* cbr_ = nullptr;
  QComboBox* vbrMin_ = nullptr;
  QComboBox* vbrMax_ = nullptr;
  QComboBox* vbrQuality_ = nullptr;
  QComboBox* sampleRate_ = nullptr;
  QButtonGroup* mode_ = nullptr;
  QCheckBox* midSide_ = nullptr;
  QSlider* quality_ = nullptr;
  QLabel* qualityText_ = nullptr;
};

// Ogg encoder properties (dialog 170): minimum and maximum bit rate.
class COggDialog : public QDialog {
  Q_OBJECT
 public:
  explicit COggDialog(const EncoderSettings& settings, QWidget* parent = nullptr);
  EncoderSettings Result(EncoderSettings settings) const;

 private:
  EncoderSettings initial_;
  QComboBox* min_ = nullptr;
  QComboBox* max_ = nullptr;
};

}  // namespace quaverly::ui
