#include "pipeline/FileConverter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "common/FileSystem.h"
#include "common/PendingFile.h"
#include "common/Text.h"
#include "pipeline/TagTransfer.h"
#include "common/Utf8.h"
#include "pipeline/Bitrates.h"
#include "pipeline/OggCodec.h"
#include "common/ConversionDialog.h"
#include "pipeline/LameModule.h"
#include "tags/OggComments.h"
#include "tags/OggDecoder.h"
#include "tags/VorbisModule.h"
#include "pipeline/WmaModules.h"

namespace quaverly {
namespace fs = std::filesystem;

CFileConverter::CFileConverter(fs::path programDir_, const EncoderSettings& settings_,
                               std::shared_ptr<CodecModules> modules_)
    : programDir(std::move(programDir_)),
      settings(settings_),
      modules(modules_ ? std::move(modules_) : std::make_shared<CodecModules>()) {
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
  // The rest of the MP3 dialog: the output rate only when the user picked
  // one, the algorithm quality, and mid-side forced in joint stereo.
  lameConfig.dwReSampleRate = static_cast<uint32_t>(Mp3OutputRate(settings));
  lameConfig.nPreset = std::clamp<int>(settings.mp3Quality, 0, 9);
  lameConfig.bForceMS = settings.mp3ForcedMidSide != 0 ? 1 : 0;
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

ILogSink& CFileConverter::Log() const { return dialog ? static_cast<ILogSink&>(*dialog) : SilentLog(); }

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
  if (percent >= 0 && percent <= 100) dialog->SetPercentText(fileIndex, std::to_string(percent) + "%");
  dialog->SetProgressPos(fileIndex, percent);
}

Result CFileConverter::ConvertFile(const std::string& source, const std::string& target, bool overwriteApproved,
                                   const NextName& nextName) {
  std::error_code ec;
  if (fs::equivalent(source, target, ec)) return Result::Error("The target is the source file itself");
  const bool targetExists = PathExists(target, IfUnreadable::Present);
  if (targetExists && !overwriteApproved && !nextName) return Result::Error("The target file already exists");

  using Routine = Result (CFileConverter::*)(const std::string&, const std::string&);
  Routine routine = nullptr;
  const InputKind kind = ClassifyInput(source);
  const int32_t format = settings.outputFormat;
  loudness.reset();
  if (format == kFormatFlac) {
    routine = &CFileConverter::ToFlac;
  } else if (format == kFormatOpus) {
    routine = &CFileConverter::ToOpus;
  } else if (kind == kInputOther && format == kFormatOgg) {
    // The engine writes no Ogg; FFmpeg's reader decodes the source for our
    // Vorbis encoder, as it does for WMA and MP3.
    routine = &CFileConverter::WmaToOgg;
  } else if (kind == kInputOther) {
    routine = &CFileConverter::ConvertThroughEngine;
  } else if (format < kFormatWav || format > kFormatOgg) {
    return Result::Error("There is no output format " + std::to_string(format));
  } else if ((kind == kInputWav && format == kFormatWav) || (kind == kInputOgg && format == kFormatOgg)) {
    // WAV to WAV and Ogg to Ogg are copies; WMA and MP3 sources are always
    // decoded, so WMA to WMA and MP3 to MP3 re-encode at the job's bit rate.
    routine = &CFileConverter::CopyFile;
  } else {
    // Rows: wav, wma, mp3, ogg; columns: to wav, wma, mp3, ogg. WMA and MP3
    // sources share their routines (one decoder reads both).
    static constexpr Routine kTable[4][4] = {
        {nullptr, &CFileConverter::WavToWma, &CFileConverter::WavToMp3, &CFileConverter::WavToOgg},
        {&CFileConverter::WmaToWav, &CFileConverter::WmaToWma, &CFileConverter::WmaToMp3, &CFileConverter::WmaToOgg},
        {&CFileConverter::WmaToWav, &CFileConverter::WmaToWma, &CFileConverter::WmaToMp3, &CFileConverter::WmaToOgg},
        {&CFileConverter::OggToWav, &CFileConverter::OggToWma, &CFileConverter::OggToMp3, nullptr},
    };
    routine = kTable[kind][format];
  }

  // The routine writes a temporary file next to the target; only a complete
  // one is renamed into place, and an old target is replaced only then.
  ResultOf<PendingFile> pending = PendingFile::Create(target);
  if (!pending) return pending.status();
  if (Result converted = (this->*routine)(source, pending->path()); !converted) return converted;
  if (settings.replayGain && !loudness && format != kFormatWav) {
    // A source that cannot be measured only goes without gain tags; a Stop still ends the file.
    if (Result measured = MeasureSourceLoudness(source); !measured) {
      if (StopRequested()) return Stopped();
      Log().Write(LogStream::kStandardOutput, "ReplayGain not measured: " + measured.text() + "\n");
    }
  }
  // Every mapped tag travels on every route; a copy has them already.
  if (routine != &CFileConverter::CopyFile) TransferTags(CarrySourceTags(source, pending->path()), Log());
  if (overwriteApproved || !nextName) return pending->Commit(overwriteApproved);
  // The name is taken on disk only now, never over a file another program
  // put there meanwhile.
  std::string name = target;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const int error = pending->TryCommitAs(name, false);
    if (error == 0) return Result::Ok();
    if (error != EEXIST) break;
    const std::string taken = name;
    name = nextName(taken);
    if (dialog) dialog->AppendLog(Format(kTextTargetTakenMeanwhile, taken.c_str(), name.c_str()));
  }
  return pending->Commit(false);
}

Result CFileConverter::CarrySourceTags(const std::string& source, const std::string& target) {
  if (!CanHoldTags(source) || !CanHoldTags(target)) return Result::Ok();
  ResultOf<TagRecord> tags = ReadTagRecord(source);
  if (!tags) return tags.status();
  // TagLib reads the first stream of a chained Ogg file only; the decoder
  // sees every comment block, and a later block's texts win.
  if (ClassifyInput(source) == kInputOgg && LoadVorbisModule(*this)) {
    OggDecoder decoder(*vorbis);
    if (decoder.Open(source)) {
      OverlayOggComments(decoder.comments(), *tags);
      decoder.Close();
    }
  }
  return WriteTagRecord(target, *tags);
}

// Same format: a byte copy.
Result CFileConverter::CopyFile(const std::string& source, const std::string& target) {
  std::error_code ec;
  if (!fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec))
    return Result::Error("Cannot copy the file: " + ec.message());
  return Result::Ok();
}

}  // namespace quaverly
