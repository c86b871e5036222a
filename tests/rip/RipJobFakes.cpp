/*
 * Supplies a drive, an encoder and a dialog for testing rip jobs without hardware. The extractor
 * serves samples computed from their position on the disc, so a test can work out the expected
 * bytes with DiscSectors. The encoder writes what it is given to a temporary file that closing
 * renames into place. The dialog records its calls under a mutex, so they may come from another
 * thread.
 */
#include "RipJobFakes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

namespace quaverly::rip::test {

std::vector<uint8_t> DiscSectors(int32_t first, int32_t count, int amplitude) {
  std::vector<uint8_t> bytes(static_cast<std::size_t>(count) * kSectorBytes);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // The position on the disc, not in the buffer, determines the sample, so a sector has the same
    // bytes whichever read it is part of.
    const uint64_t offset = static_cast<uint64_t>(first) * kSectorBytes + i;
    uint64_t x = offset * 0x9E3779B97F4A7C15ull;
    x ^= x >> 29;
    // With amplitude 20000 the remainder runs from 0 to 40000 and the subtraction shifts it to
    // -20000 to 20000. The amplitude must not pass 32767, since the sample is stored in two bytes.
    int sample = static_cast<int>(x % static_cast<uint64_t>(2 * amplitude + 1)) - amplitude;
    // Every block of kLoudEverySectors starts with the full amplitude, so a
    // track's peak is known.
    if (offset % (kLoudEverySectors * kSectorBytes) == 0) sample = amplitude;
    bytes[i] = static_cast<uint8_t>(sample & 0xFF);
    bytes[i + 1] = static_cast<uint8_t>((sample >> 8) & 0xFF);
  }
  return bytes;
}

Result ScriptedExtractor::Open(int32_t first, int32_t last, int32_t& bufferBytes) {
  // Counted before the failure check, so refused opens count too; badRead is asked with this
  // number.
  ++opens;
  if (openFails) return Result::Error("no medium");
  cursor = first;
  // last is inclusive and end is not: Open(0, 119) serves 120 sectors, as four chunks of 26 and
  // one of 16.
  end = last + 1;
  chunk = 0;
  peak = 0;
  percent = 0;
  jitterErrors = 0;
  open = true;
  // RipChunk copies up to 26 sectors at a time, so the caller's buffer needs at least these 61152
  // bytes.
  bufferBytes = 26 * kSectorBytes;
  return Result::Ok();
}

cd::Chunk ScriptedExtractor::RipChunk(std::span<uint8_t> buffer, std::stop_token stop) {
  if (!open) return {};
  if (chunkDelay.count() > 0) std::this_thread::sleep_for(chunkDelay);
  // This runs before the token is looked at, so a stop requested by onStop already ends this
  // chunk.
  if (chunk == stopAtChunk && onStop) onStop();
  if (stop.stop_requested()) return {};  // as the secure mode reports a stop
  if (failAtChunk >= 0 && chunk >= failAtChunk) return {};
  if (cursor >= end) return {cd::ChunkOutcome::kDone, 0, std::nullopt};
  const int32_t n = std::min(26, end - cursor);
  std::vector<uint8_t> data = DiscSectors(cursor, n, amplitude);
  std::copy(data.begin(), data.end(), buffer.begin());
  for (std::size_t i = 0; i + 1 < data.size(); i += 2)
    peak = std::max(peak, std::abs(static_cast<int>(static_cast<int16_t>(data[i] | data[i + 1] << 8))));
  // XOR with the open count makes successive bad reads differ from each other as well as from the
  // good data. The peak was taken above, from the unaltered samples.
  if (chunk == 0 && badRead && badRead(opens)) buffer[100] ^= static_cast<uint8_t>(opens);
  const cd::SectorRange read{cursor, cursor + n};
  cursor += n;
  percent = 50;
  // The chunk counter moves on here, after the checks that need the current number. An uncorrected
  // chunk still delivers its data, together with the sectors it covers.
  if (chunk++ == jitterAtChunk) {
    ++jitterErrors;
    return {cd::ChunkOutcome::kUncorrected, n * kSectorBytes, read};
  }
  return {cd::ChunkOutcome::kOk, n * kSectorBytes, std::nullopt};
}

RawEncoder::RawEncoder(int type, const EncoderEnvironment& environment)
    : CEncoder(*FindEncoderType(type), environment) {
  inProcess = true;
  writesId3v1 = writesId3v2 = false;  // raw bytes take no tag
}

// An encoder dropped in the middle of a stream leaves no .part file. After a completed CloseStream
// that name no longer exists and the removal does nothing.
RawEncoder::~RawEncoder() { AbandonStream(); }

OpenStreamResult RawEncoder::OpenStream(const std::filesystem::path& targetBase, int, int) {
  targetPath_ = targetBase;
  // The extension is appended and not swapped in, so a base name with a dot of its own stays
  // whole.
  targetPath_ += "." + strExtention;
  temp_ = targetPath_;
  temp_ += ".part";
  file_ = std::fopen(temp_.c_str(), "wb");
  if (!file_) return OpenStreamResult::CannotCreate("cannot create " + temp_.string());
  inputBlockSize = 1152 * 2;
  blocks_ = 0;
  return OpenStreamResult::Open();
}

Result RawEncoder::EncodeBlock(int16_t* samples, std::size_t count) {
  // The hook sees the index of the block, starting at 0, and its failure returns before the block
  // is counted or written.
  if (failBlock)
    if (Result r = failBlock(blocks_); !r) return r;
  ++blocks_;
  // A factor of exactly 1.0 skips the loop. With 1.5, a sample of 3 becomes trunc(5.0) = 5, and
  // 30000 would become 45000 but is clamped to 32767 before the cast, which could not hold it.
  for (std::size_t i = 0; i < count && normalisationFactor != 1.0; ++i) {
    const double v = std::trunc(normalisationFactor * samples[i] + 0.5);
    samples[i] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
  }
  if (std::fwrite(samples, 2, count, file_) != count) return Result::Error("write failed");
  return Result::Ok();
}

Result RawEncoder::CloseStream() {
  if (!file_) return Result::Error("not open");
  // fclose writes out buffered data, so its result decides whether the file is complete.
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  std::error_code ec;
  // A rename replaces an existing target on POSIX systems, so its existence has to be checked
  // first.
  if (!closed || (!replaceExisting && std::filesystem::exists(targetPath_))) {
    std::filesystem::remove(temp_, ec);
    return Result::Error("cannot complete " + targetPath_.string());
  }
  std::filesystem::rename(temp_, targetPath_, ec);
  return ec ? Result::Error(ec.message()) : Result::Ok();
}

void RawEncoder::AbandonStream() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  std::error_code ec;
  if (!temp_.empty()) std::filesystem::remove(temp_, ec);
}

void RecordingRipDialog::SetMode(RipMode mode, int, int) {
  std::lock_guard lock(mutex);
  modes.push_back(mode);
}
void RecordingRipDialog::StatusLine(const std::string& line) {
  std::lock_guard lock(mutex);
  lines.push_back(line);
}
void RecordingRipDialog::ShowMessage(const std::string& text) {
  std::lock_guard lock(mutex);
  messages.push_back(text);
}
void RecordingRipDialog::RipDone(bool success) {
  std::lock_guard lock(mutex);
  // A count, not a flag, lets a test notice a second call.
  ++doneCount;
  lastSuccess = success;
}

void RecordingRipDialog::TrackChecked(const TrackRecord& record) {
  std::lock_guard lock(mutex);
  checked.push_back(record);
}

void RecordingRipDialog::RipSummary(const std::vector<TrackRecord>& records, const std::filesystem::path& log) {
  std::lock_guard lock(mutex);
  summary = records;
  ripLog = log;
}

}  // namespace quaverly::rip::test
