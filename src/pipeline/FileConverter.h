#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <functional>
#include <string>

#include "settings/EncoderSettings.h"
#include "common/DebugLog.h"
#include "common/InputKind.h"
#include "common/LogSink.h"
#include "common/Result.h"
#include "encoders/Loudness.h"
#include "encoders/PcmEncoder.h"
#include "lame_enc_api.h"
#include "pipeline/CodecModules.h"
#include "pipeline/WmaReader.h"
#include "vorbis_api.h"

namespace quaverly {

class IConversionDialog;

// The reason of a file that Stop interrupted.
inline constexpr const char* kConversionStopped = "Conversion stopped";
// Job log line: another program created the target's name while the file converted.
inline constexpr const char* kTextTargetTakenMeanwhile = "文件 \"%s\" 在转换期间已被其他程序创建，改存为 \"%s\"。\n";
inline constexpr const char* kTextSourceNotOverwritten = "目标 \"%s\" 就是源文件本身，源文件不会被覆盖，改存为 \"%s\"。\n";

// Everything one conversion needs: the codec modules (loaded on first use,
// shared with the other conversions of the job), their configuration
// records, the WMA reader and the dialog for progress and texts. One
// converter serves one thread; conversions that run at once each have
// their own. The routines for each (input kind, output format) pair live
// in the Routines*.cpp files; each returns why it failed.
class CFileConverter {
 public:
  // Without `modules` the converter loads its own.
  CFileConverter(std::filesystem::path programDir, const EncoderSettings& settings,
                 std::shared_ptr<CodecModules> modules = nullptr);
  ~CFileConverter();
  CFileConverter(const CFileConverter&) = delete;
  CFileConverter& operator=(const CFileConverter&) = delete;

  // Sets the encoder records from the settings, as at job start: bit rates
  // from their indices, MP3 CBR or VBR, Ogg bit rate or quality mode.
  void ApplyJobBitrates();
  // The MP3 record's channel mode for a source of `channels` (1 or 2, after
  // any fold of wider sources) under the settings' chosen mode.
  void SetMp3InputChannels(int channels);

  // Converts one file. The routine writes a temporary file next to the
  // target, which is renamed into place only when the routine succeeded;
  // a failure or Stop leaves nothing behind. `overwriteApproved` tells that
  // the user chose to replace an existing target (never the source itself);
  // otherwise an existing target is never touched. With `nextName`, a
  // target another program created while the file converted is passed
  // over: the file takes the name `nextName` gives for the taken one (the
  // job's next auto-rename name), and the log says so. Without it, the
  // conversion fails.
  using NextName = std::function<std::string(const std::string& taken)>;
  Result ConvertFile(const std::string& source, const std::string& target, bool overwriteApproved = false,
                     const NextName& nextName = nullptr);

  // Label "%d%%" for 0..100, bar always.
  void ReportFileProgress(int percent);
  bool StopRequested() const { return stop.stop_requested(); }
  static Result Stopped() { return Result::Error(kConversionStopped); }
  // The texts of the routines go to the dialog; nowhere without one.
  ILogSink& Log() const;

  // Routines. Each writes `target` as given (ConvertFile hands them the
  // temporary file) and returns the reason when it fails.
  Result CopyFile(const std::string& source, const std::string& target);
  Result WavToMp3(const std::string& source, const std::string& target);
  Result WavToWma(const std::string& source, const std::string& target);
  Result WavToOgg(const std::string& source, const std::string& target);
  Result WmaToWav(const std::string& source, const std::string& target);
  Result WmaToWma(const std::string& source, const std::string& target);
  Result WmaToMp3(const std::string& source, const std::string& target);
  Result WmaToOgg(const std::string& source, const std::string& target);
  Result OggToWav(const std::string& source, const std::string& target);
  Result OggToWma(const std::string& source, const std::string& target);
  Result OggToMp3(const std::string& source, const std::string& target);
  Result ConvertThroughEngine(const std::string& source, const std::string& target);
  // Every mapped tag of the source onto the complete target (TagTransfer.h).
  Result CarrySourceTags(const std::string& source, const std::string& target);
  // Any source into FLAC or Opus (RoutinesFlacOpus.cpp).
  Result ToFlac(const std::string& source, const std::string& target);
  Result ToOpus(const std::string& source, const std::string& target);
  Result EncodeSource(const std::string& source, const std::string& target, IPcmEncoder& encoder);
  // The source's loudness into `loudness`, for routes whose encoder is a
  // codec module: one decoding pass of its own, without progress.
  Result MeasureSourceLoudness(const std::string& source);

  // Shared state of the routines.
  alignas(8) LameConfig lameConfig{};
  bool mp3FoldToMono = false;  // stereo items in, mono record: Mp3StreamWriter folds them
  alignas(8) VorbisEncoderConfig oggConfig{};
  uint32_t wmaBitrate = 128;  // kbit/s
  IConversionDialog* dialog = nullptr;
  int fileIndex = 0;  // the file's place in the job, for the dialog's per-file calls
  std::stop_token stop;
  std::filesystem::path programDir;
  const EncoderSettings& settings;
  std::shared_ptr<CodecModules> modules;
  std::shared_ptr<const LameModule> lame;
  std::shared_ptr<const VorbisModule> vorbis;
  std::shared_ptr<const WmaModules> wma;
  WmaReaderState wmaReader;  // this conversion's decoder of WMA and MP3 sources
  // The loudness of the file converted last, when ReplayGain is on and its
  // route measures it; the job turns it into track and album gains.
  std::optional<LoudnessMeter> loudness;
};

}  // namespace quaverly
