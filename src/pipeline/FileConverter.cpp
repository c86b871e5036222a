#include "pipeline/FileConverter.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "common/Utf8.h"
#include "pipeline/Bitrates.h"
#include "common/ConversionDialog.h"
#include "pipeline/LameModule.h"
#include "pipeline/VorbisModule.h"
#include "pipeline/WmaModules.h"

namespace quaverly {
namespace fs = std::filesystem;

std::string FormatText(int formatIndex) {
  switch (formatIndex) {
    case kFormatWav: return "wav";
    case kFormatWma: return "wma";
    case kFormatMp3: return "mp3";
    case kFormatOgg: return "ogg";
    case 99: return "UNKNOWN";
    default: return "";
  }
}

CFileConverter::CFileConverter(fs::path programDir_, const EncoderSettings& settings_)
    : programDir(std::move(programDir_)), settings(settings_) {
  lameConfig.dwConfig = BE_CONFIG_LAME;
  lameConfig.dwStructVersion = 1;
  lameConfig.dwStructSize = sizeof(LameConfig);
  lameConfig.dwSampleRate = 44100;
  lameConfig.nMode = BE_MP3_MODE_JSTEREO;
  lameConfig.dwBitrate = 128;
  lameConfig.nPreset = 5;
  lameConfig.dwMpegVersion = 1;
  lameConfig.bCRC = 1;
  lameConfig.bOriginal = 1;
  lameConfig.bWriteVBRHeader = 1;
  lameConfig.bNoRes = 1;

  oggConfig.dwSampleRate = 44100;
  oggConfig.dwMinBitrate = 64000;
  oggConfig.dwNomBitrate = 128000;
  oggConfig.dwMaxBitrate = 128000;
}

CFileConverter::~CFileConverter() = default;

void CFileConverter::ApplyJobBitrates() {
  if (settings.mp3RateMode == 1) {
    // LAME's VBR between the chosen limits; the Info/Xing header that
    // players need to seek and time a VBR file is written at the end.
    lameConfig.bEnableVBR = 1;
    lameConfig.nVbrMethod = VBR_METHOD_NEW;
    lameConfig.nVBRQuality = std::clamp<int>(settings.mp3VbrQuality, 0, 9);
    lameConfig.dwBitrate = BitrateFromIndex(settings.mp3VbrMin);
    lameConfig.dwMaxBitrate = BitrateFromIndex(settings.mp3VbrMax);
  } else {
    lameConfig.bEnableVBR = 0;
    lameConfig.nVbrMethod = VBR_METHOD_DEFAULT;
    lameConfig.nVBRQuality = 0;
    lameConfig.dwBitrate = BitrateFromIndex(settings.mp3Cbr);
    lameConfig.dwMaxBitrate = 0;
  }
  oggConfig.dwConfig = settings.oggMode == 1 ? VB_CONFIG_QUALITY : VB_CONFIG_BITRATE;
  oggConfig.nQualityTenths = std::clamp<int>(settings.oggQuality, -1, 10) * 10;
  oggConfig.dwMinBitrate = BitrateFromIndex(settings.oggMin) * 1000;
  oggConfig.dwNomBitrate = BitrateFromIndex(settings.oggMax) * 1000;
  oggConfig.dwMaxBitrate = BitrateFromIndex(settings.oggMax) * 1000;
  wmaBitrate = BitrateFromIndex(settings.wmaBitrate);
}

void CFileConverter::SetMp3InputChannels(int channels) {
  // A mono source stays mono; a stereo one takes the chosen mode, and mono
  // chosen for it folds the two channels into one as they are encoded.
  const int chosen = settings.mp3Mode >= BE_MP3_MODE_STEREO && settings.mp3Mode <= BE_MP3_MODE_MONO
                         ? settings.mp3Mode
                         : BE_MP3_MODE_JSTEREO;
  lameConfig.nMode = channels == 1 ? BE_MP3_MODE_MONO : chosen;
  mp3FoldToMono = channels != 1 && chosen == BE_MP3_MODE_MONO;
}

void CFileConverter::ReportFileProgress(int percent) {
  if (!dialog) return;
  if (percent >= 0 && percent <= 100) dialog->SetPercentText(std::to_string(percent) + "%");
  dialog->SetProgressPos(percent);
}

int CFileConverter::ConvertFile(const std::string& source, const std::string& target, bool overwriteApproved) {
  const InputKind kind = ClassifyInput(source);
  if (kind == kInputOther) return ConvertThroughEngine(source, target);

  const int32_t format = settings.outputFormat;
  if (format < kFormatWav || format > kFormatOgg) return 0;
  // WAV to WAV and Ogg to Ogg are copies; WMA and MP3 sources are always
  // decoded, so WMA to WMA and MP3 to MP3 re-encode at the job's bit rate.
  if ((kind == kInputWav && format == kFormatWav) || (kind == kInputOgg && format == kFormatOgg))
    return CopySameFormat(source, target, overwriteApproved);

  using Routine = int (CFileConverter::*)(const std::string&, const std::string&);
  // Rows: wav, wma, mp3, ogg; columns: to wav, wma, mp3, ogg. WMA and MP3
  // sources share their routines (one decoder reads both).
  static constexpr Routine kTable[4][4] = {
      {nullptr, &CFileConverter::WavToWma, &CFileConverter::WavToMp3, &CFileConverter::WavToOgg},
      {&CFileConverter::WmaToWav, &CFileConverter::WmaToWma, &CFileConverter::WmaToMp3, &CFileConverter::WmaToOgg},
      {&CFileConverter::WmaToWav, &CFileConverter::WmaToWma, &CFileConverter::WmaToMp3, &CFileConverter::WmaToOgg},
      {&CFileConverter::OggToWav, &CFileConverter::OggToWma, &CFileConverter::OggToMp3, nullptr},
  };
  return (this->*kTable[kind][format])(source, target);
}

// Same format: a byte copy. An existing target is replaced only when the
// user chose overwrite, and then through a temporary file and a rename so
// that a failed copy leaves the old target in place.
int CFileConverter::CopySameFormat(const std::string& source, const std::string& target, bool overwriteApproved) {
  std::error_code ec;
  const bool targetExists = fs::symlink_status(target, ec).type() != fs::file_type::not_found;
  if (targetExists) {
    if (!overwriteApproved || fs::equivalent(source, target, ec)) return 0;
    std::string tmpName = ".";
    tmpName.append(fs::path(target).filename().string()).append(".part").append(std::to_string(::getpid()));
    const fs::path tmp = fs::path(target).replace_filename(tmpName);
    if (!fs::copy_file(source, tmp, fs::copy_options::overwrite_existing, ec)) {
      fs::remove(tmp, ec);
      return 0;
    }
    fs::rename(tmp, target, ec);
    if (ec) fs::remove(tmp, ec);
    return ec ? 0 : 1;
  }
  return fs::copy_file(source, target, fs::copy_options::none, ec) ? 1 : 0;
}

}  // namespace quaverly
