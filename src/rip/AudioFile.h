// 16-bit PCM WAV files of the rip job through LibSnd.so: plain reading and
// writing, the two-pass peak normalisation into "<base>.nrm.wav", and the
// RIFF WAVE wrapping of a compressed track.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>

#include "common/Result.h"
#include "libsnd/LibSndModule.h"
#include "rip/FifoBuffer.h"

namespace quaverly::rip {

// What WrapInRiff wraps: ATRAC3 from "<base>.scx"; MPEG audio from
// "<base>.mp2" described as MP3 (kind 1) or as layer 2 (kind 2); MP3 from
// "<base>.mp3".
enum RiffKind : int { kRiffAtrac3 = 0, kRiffMp2AsMp3 = 1, kRiffMpegLayer2 = 2, kRiffMp3 = 3 };

class CAudioFile {
 public:
  // Samples read and written per normalisation step.
  static constexpr int64_t kStepSamples = 16000;

  // `log` is the "DebugAsynEncoder" switch set; clipping is logged when on.
  explicit CAudioFile(std::shared_ptr<const LibSndModule> module, AsyncEncoderLog log = {});
  // Closes what is open; an unfinished normalisation output is removed.
  ~CAudioFile();
  CAudioFile(const CAudioFile&) = delete;
  CAudioFile& operator=(const CAudioFile&) = delete;

  // A 16-bit (or `bits`) PCM WAV file, created or replaced.
  Result OpenForWrite(const std::filesystem::path& path, int sampleRate, int bits, int channels);
  Result OpenForRead(const std::filesystem::path& path);
  // One write or read of bytes / 2 samples; `buffer` holds 16-bit samples.
  Result WriteBytes(const void* buffer, int64_t bytes);
  // Bytes read; 0 at the end.
  int64_t ReadBytes(void* buffer, int64_t bytes);
  // Closes whichever file is open; a file whose close fails stays open.
  Result Close();

  // Opens "<base>.wav" for reading and creates "<base>.nrm.wav" with its
  // rate and channels (16-bit PCM). Returns the input's size in bytes.
  // Called once for the peak scan and again for the scaling pass.
  ResultOf<int64_t> OpenForNormalise(const std::filesystem::path& base);
  // Reads up to kStepSamples samples and raises `peak` to their largest
  // magnitude. True when the input is used up. `percent` follows the pass.
  ResultOf<bool> ScanPeakStep(int& percent, int& peak);
  // Reads up to kStepSamples samples, multiplies each by `factor` (clipped
  // to the 16-bit range, otherwise truncated toward zero) and writes them.
  // True when done.
  ResultOf<bool> ScaleStep(double factor, int& percent);
  // Closes both files. With `discard` the output is removed; else with
  // `replace` it takes the place of "<base>.wav" in one rename, so that a
  // complete file exists at every moment; a failed rename leaves the
  // original and fails with the system's text.
  Result FinishNormalise(const std::filesystem::path& base, bool discard, bool replace);

  // Wraps the compressed file of `kind` into "<base>.wav", a RIFF WAVE file
  // with a format block for the kind, a fact chunk and the data unchanged.
  static Result WrapInRiff(const std::filesystem::path& base, int kbps, int sampleRate, int channels, int kind);

  int sampleRate() const { return sampleRate_; }
  int channels() const { return channels_; }
  int bits() const { return bits_; }

 private:
  int Percent() const;
  void AbandonNormalise();

  std::shared_ptr<const LibSndModule> module_;
  AsyncEncoderLog log_;
  SndFileHandle reader_;
  SndFileHandle writer_;
  std::filesystem::path normaliseOutput_;  // set while "<base>.nrm.wav" is unfinished
  int64_t remaining_ = 0;  // samples still to process
  int64_t total_ = 0;      // input bytes
  int sampleRate_ = 44100;
  int channels_ = 2;
  int bits_ = 16;
};

}  // namespace quaverly::rip
