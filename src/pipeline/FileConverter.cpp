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
  lameConfig.dwBitrate = BitrateFromIndex(settings.mp3Cbr);
  oggConfig.dwMinBitrate = BitrateFromIndex(settings.oggMin) * 1000;
  oggConfig.dwNomBitrate = BitrateFromIndex(settings.oggMax) * 1000;
  oggConfig.dwMaxBitrate = BitrateFromIndex(settings.oggMax) * 1000;
  wmaBitrate = BitrateFromIndex(settings.wmaBitrate);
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
