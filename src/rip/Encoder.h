#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "common/DebugLog.h"
#include "common/Result.h"

namespace quaverly {
class PrivateProfile;
}

namespace quaverly::rip {

// What an encoder knows of the track it encodes: where the target goes and
// the texts for the tags an encoder writes itself (Ogg comments). The rip
// job fills it from its rip task.
struct EncoderTrack {
  std::filesystem::path outputFolder;  // the task's output folder
  std::string baseName;                // target name without extension
  std::string artist;
  std::string album;
  std::string title;
  std::string year;
  std::string genre;
  int trackNumber = 0;
  int trackCount = 0;
};

// What every encoder is built with. The settings file is read during
// construction only.
struct EncoderEnvironment {
  const PrivateProfile* settings = nullptr;  // "EncoderSetting_%02d" sections; none keeps the defaults
  std::filesystem::path programFolder;       // the codec modules
  std::string extEncPath;                    // external encoders: program
  std::string extEncOpts;                    //   and its options (%1 input, %2 output, %3 bit rate, %4 mode)
  std::string id3Comment;                    // Ogg comment; empty gives the module's default text
  std::string id3EncodedBy;
};

// OpenStream's outcome: 0 open, 1 failure, 2 the target cannot be created.
struct [[nodiscard]] OpenStreamResult {
  int code = 0;
  Result status;  // the text to show for 1 and 2

  static OpenStreamResult Open() { return {}; }
  static OpenStreamResult Failed(std::string text) { return {1, Result::Error(std::move(text))}; }
  static OpenStreamResult CannotCreate(std::string text) { return {2, Result::Error(std::move(text))}; }
  bool ok() const { return code == 0; }
};

// One row of the encoder table.
struct EncoderTypeInfo {
  int type = -1;
  const char* name = "Not Assigned";
  const char* library = "";  // module or program file name ("" for the external types)
  const char* extension = "";
  bool inProcess = false;
  bool writesId3v1 = false;
  bool writesId3v2 = false;
  bool writesMpegAudio = false;
};

// Types 0 to 16 in order; a type outside gives nullptr.
const EncoderTypeInfo* FindEncoderType(int type);
const std::vector<EncoderTypeInfo>& EncoderTypeTable();

// Base of the encoder family. In-process encoders take 16-bit PCM blocks
// (InitEncoder, OpenStream, EncodeBlock..., CloseStream, ExitEncoder);
// external ones turn a finished WAV file into the target (RunExternalEncoder).
//
// The target is written under a temporary name in its folder and renamed
// into place by a successful CloseStream (or RunExternalEncoder); AbandonStream, a
// failed close and the destructor remove it. An existing target is replaced
// only when replaceExisting is set.
class CEncoder {
 public:
  CEncoder(const EncoderTypeInfo& info, const EncoderEnvironment& environment);
  virtual ~CEncoder();
  CEncoder(const CEncoder&) = delete;
  CEncoder& operator=(const CEncoder&) = delete;

  // Sets the target to output folder + base name + "." + extension.
  virtual Result InitEncoder(const EncoderTrack& track);
  // Opens the output on `targetBase` + "." + extension for 16-bit PCM of
  // `sampleRate` and `channels`; sets the input block size.
  virtual OpenStreamResult OpenStream(const std::filesystem::path& targetBase, int sampleRate, int channels);
  // `count` interleaved samples (at most the input block size). The block
  // may be changed in place (normalisation).
  virtual Result EncodeBlock(int16_t* samples, std::size_t count);
  // Completes the target and renames it into place.
  virtual Result CloseStream();
  // Closes the output without keeping it; safe to call in any state.
  virtual void AbandonStream();
  virtual Result ExitEncoder();
  // External types: encodes the WAV `input` into TargetPath(). `stop` ends
  // the program early (failure).
  virtual Result RunExternalEncoder(const std::filesystem::path& input, std::stop_token stop);

  // Fields (settings keys of "EncoderSetting_%02d" under their key names).
  std::string name = "Not Assigned";
  std::string library;
  std::string strExtention;
  std::string strUser1;
  std::string strUser2;
  int32_t nUser1 = 0;
  int32_t nUser2 = 0;
  bool inProcess = false;
  int32_t bOnTheFlyEncoding = 0;
  int32_t nBitRate = 128;
  int32_t nMaxBitRate = 224;
  int32_t nMinBitRate = 96;
  int32_t nSampleRate = 44100;
  int32_t outputChannels = 2;
  int32_t nMode = 0;
  int32_t nVersion = 0;
  int32_t bPrivate = 0;
  int32_t bCopyRight = 0;
  int32_t bOriginal = 0;
  int32_t bCRC = 0;
  int encoderType = -1;
  std::size_t inputBlockSize = 0;  // samples per EncodeBlock, set by OpenStream
  int32_t tagReservation = 0;      // 0 or 2048 bytes kept free at the start for an ID3v2 tag
  double normalisationFactor = 1.0;
  bool writesMpegAudio = false;
  bool writesId3v1 = false;
  bool writesId3v2 = false;
  bool downmix = false;  // set by OpenStream
  bool upmix = false;
  bool replaceExisting = false;  // the user chose to overwrite an existing target

  // The target of the current track (after InitEncoder or OpenStream).
  const std::filesystem::path& TargetPath() const { return targetPath_; }
  const EncoderTrack& Track() const { return track_; }

 protected:
  // Reads the "EncoderSetting_%02d" keys over the current values.
  void ReadSettings(const PrivateProfile& settings);

  EncoderEnvironment environment_;  // settings pointer cleared after construction
  ModuleLog log_;                   // "DebugEncoder"
  EncoderTrack track_;
  std::filesystem::path targetPath_;
};

// The encoder of `type` with its settings read, or nullptr for a type that
// has no encoder here (unknown numbers, 2, 11, 13).
std::unique_ptr<CEncoder> CreateEncoder(int type, const EncoderEnvironment& environment);

}  // namespace quaverly::rip
