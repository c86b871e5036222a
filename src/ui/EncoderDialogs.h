#pragma once
#include <QDialog>
#include <QString>
#include <QStringList>
#include <vector>

#include "settings/EncoderSettings.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class QSpinBox;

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
  void ApplyRateModeRule();

  EncoderSettings initial_;
  QButtonGroup* rateMode_ = nullptr;
  std::vector<QWidget*> cbrControls_, vbrControls_;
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

// Ogg encoder properties (dialog 170): the bit-rate mode with minimum and
// maximum bit rate, or the quality mode with oggenc's quality.
class COggDialog : public QDialog {
  Q_OBJECT
 public:
  explicit COggDialog(const EncoderSettings& settings, QWidget* parent = nullptr);
  EncoderSettings Result(EncoderSettings settings) const;

 private:
  void ApplyModeRule();

  EncoderSettings initial_;
  QButtonGroup* mode_ = nullptr;
  QComboBox* min_ = nullptr;
  QComboBox* max_ = nullptr;
  QSpinBox* quality_ = nullptr;
  std::vector<QWidget*> rateControls_, qualityControls_;
};

// FLAC encoder properties (dialog 171): compression level and verification.
class CFlacDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CFlacDialog(const EncoderSettings& settings, QWidget* parent = nullptr);
  EncoderSettings Result(EncoderSettings settings) const;

 private:
  QSpinBox* level_ = nullptr;
  QCheckBox* verify_ = nullptr;
};

// Opus encoder properties (dialog 172): bit rate and rate mode.
class COpusDialog : public QDialog {
  Q_OBJECT
 public:
  explicit COpusDialog(const EncoderSettings& settings, QWidget* parent = nullptr);
  EncoderSettings Result(EncoderSettings settings) const;

 private:
  QSpinBox* bitrate_ = nullptr;
  QButtonGroup* mode_ = nullptr;
};

}  // namespace quaverly::ui
