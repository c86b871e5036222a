#pragma once
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "rip/Encoder.h"
#include "rip/IRipDialog.h"
#include "rip/TrackExtractor.h"

namespace quaverly::rip::test {

inline constexpr int kSectorBytes = 2352;
inline constexpr int kLoudEverySectors = 60;

// The PCM of sectors of a made-up disc: pseudo-random stereo samples within
// +-amplitude, the same for every call, reaching the amplitude once every
// kLoudEverySectors sectors.
std::vector<uint8_t> DiscSectors(int32_t first, int32_t count, int amplitude = 20000);

// A drive serving DiscSectors in chunks of 26 sectors, with scripted
// faults counted in chunks from the track's start.
class ScriptedExtractor : public ITrackExtractor {
 public:
  int amplitude = 20000;
  bool openFails = false;
  int failAtChunk = -1;    // RipChunk fails (no medium) from this chunk on
  int jitterAtChunk = -1;  // this chunk comes back uncorrected
  int stopAtChunk = -1;          // onStop runs while this chunk is read
  std::function<void()> onStop;  // presses Stop
  std::chrono::milliseconds chunkDelay{0};  // time each chunk takes
  // Reads after which Open returned true for `badRead(opens)` deliver a
  // first chunk with one byte changed, differently for every read.
  std::function<bool(int read)> badRead;

  Result Open(int32_t first, int32_t last, int32_t& bufferBytes) override;
  cd::Chunk RipChunk(std::span<uint8_t> buffer, std::stop_token stop) override;
  void Close() override { open = false; }
  int Peak() const override { return peak; }
  int Percent() const override { return percent; }
  int JitterErrors() const override { return jitterErrors; }
  int JitterPosition() const override { return 50; }
  void LockTray(bool lock) override { trayCalls.push_back(lock); }
  Result Eject() override {
    ++ejects;
    return Result::Ok();
  }

  bool open = false;
  int32_t cursor = 0, end = 0, chunk = 0;
  int peak = 0, percent = 0, jitterErrors = 0, ejects = 0, opens = 0;
  std::vector<bool> trayCalls;
};

// An in-process encoder that writes the PCM it is given as raw bytes, with
// the family's contract: a temporary name until CloseStream renames it
// into place (replacing only with replaceExisting), the normalisation
// factor applied to every sample, the temporary file removed when abandoned.
class RawEncoder : public CEncoder {
 public:
  RawEncoder(int type, const EncoderEnvironment& environment);
  ~RawEncoder() override;
  OpenStreamResult OpenStream(const std::filesystem::path& targetBase, int sampleRate, int channels) override;
  Result EncodeBlock(int16_t* samples, std::size_t count) override;
  Result CloseStream() override;
  void AbandonStream() override;

  std::function<Result(std::size_t blockIndex)> failBlock;  // a failure for one block

 private:
  std::filesystem::path temp_;
  std::FILE* file_ = nullptr;
  std::size_t blocks_ = 0;
};

class RecordingRipDialog : public IRipDialog {
 public:
  void SetMode(RipMode mode, int currentTask, int taskCount) override;
  void StatusLine(const std::string& line) override;
  void ShowMessage(const std::string& text) override;
  void RipDone(bool success) override;
  void TrackChecked(const TrackRecord& record) override;
  void RipSummary(const std::vector<TrackRecord>& records, const std::filesystem::path& log) override;

  std::mutex mutex;
  std::vector<RipMode> modes;
  std::vector<std::string> lines, messages;
  std::vector<TrackRecord> checked, summary;
  std::filesystem::path ripLog;
  int doneCount = 0;
  bool lastSuccess = false;
};

}  // namespace quaverly::rip::test
