/*
 * Moves 16-bit samples to and from WAV files, normalises a WAV file in small steps, and wraps
 * compressed audio in a RIFF header. A normalising pass starts with OpenForNormalise, repeats a
 * step method until it returns true, and ends with FinishNormalise, which keeps, removes or
 * renames the second file. AbandonNormalise clears up a pass that did not get that far. The steps
 * share the read position and remaining_, the count of samples still to come. WrapInRiff uses
 * neither the reader nor the writer.
 */
#include "rip/AudioFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "rip/TargetFile.h"

namespace quaverly::rip {
namespace {

namespace fs = std::filesystem;

// Appends instead of replacing an extension: "01. Intro" becomes "01. Intro.wav", where
// replace_extension would give "01.wav".
fs::path WithSuffix(const fs::path& base, const char* suffix) { return fs::path(base.string() + suffix); }

// ---- RIFF wrapping ----

class LittleEndian {
 public:
  void U16(uint32_t v) {
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  // Low half first: 0x12345678 is stored as 78 56 34 12.
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  // Takes exactly four characters, so a short name needs its padding, as in "fmt ".
  void Tag(const char* fourCc) { bytes.insert(bytes.end(), fourCc, fourCc + 4); }
  std::vector<uint8_t> bytes;
};

// MP3 bytes a block of the format record covers.
uint32_t Mp3BlockSize(int kbps, int rate) {
  double x = 1152;
  if (rate == 11025 || rate == 22050) x = 1146.6;
  if (rate == 32000) x = 2304;
  if (rate == 44100 || rate == 48000) x = 2293.2;
  // At 128 kbit/s and 44100 Hz this is 2293.2 * 128000 / 705600 = 416; a fraction is cut off.
  return static_cast<uint32_t>(x * kbps * 1000.0 / (rate * 16.0));
}

// Builds the content of the "fmt " chunk. Each record starts with 18 common bytes, the last two of
// which count the bytes that follow: 14, 22 or 12, for records of 32, 40 or 30 bytes. A field
// added to a record has to be added to that count. The ATRAC3 record does not depend on kbps.
std::vector<uint8_t> FormatBlock(int kind, int kbps, int rate, int channels) {
  LittleEndian f;
  const auto ch = static_cast<uint32_t>(channels);
  const auto hz = static_cast<uint32_t>(rate);
  const auto bytesPerSecond = static_cast<uint32_t>(kbps * 1000 / 8);
  switch (kind) {
    case kRiffAtrac3:
      f.U16(624), f.U16(ch), f.U32(hz), f.U32(16500), f.U16(384), f.U16(0), f.U16(14);
      // Supplies the 14 extra bytes as zeros; three of them are then set by position.
      f.bytes.resize(32, 0);
      f.bytes[18] = 1;
      f.bytes[21] = 16;
      f.bytes[28] = 1;
      break;
    case kRiffMpegLayer2:
      f.U16(80), f.U16(ch), f.U32(hz), f.U32(bytesPerSecond), f.U16(1), f.U16(0), f.U16(22);
      f.U16(2), f.U32(static_cast<uint32_t>(kbps) * 1000), f.U16(channels == 2 ? 1 : 8), f.U16(0), f.U16(0),
          f.U16(20), f.U32(0), f.U32(0);
      break;
    default:
      f.U16(85), f.U16(ch), f.U32(hz), f.U32(bytesPerSecond), f.U16(1), f.U16(0), f.U16(12);
      f.U16(1), f.U32(2), f.U16(Mp3BlockSize(kbps, rate)), f.U16(kbps == 18 ? 4 : kbps == 20 ? 2 : 1), f.U16(1393);
      break;
  }
  return f.bytes;
}

// Samples per channel of `length` bytes of compressed audio.
uint32_t FactSampleCount(int kind, uint64_t length, int kbps, int rate) {
  const uint64_t bitsPerSecond = static_cast<uint64_t>(kbps) * 1000;
  uint64_t bytes = length;
  // The block-based kinds count whole 384-byte blocks.
  if (kind != kRiffMp3) bytes -= bytes % 384;
  // Multiplied before dividing, in 64 bits, to keep the precision: 1,000,000 MP3 bytes at 128
  // kbit/s and 44100 Hz give 2,756,250 samples. For the other kinds, 1000 bytes count as 768. A
  // result beyond 32 bits is held at the largest value the field can store.
  const uint64_t samples = bytes * 8 * static_cast<uint64_t>(rate) / bitsPerSecond;
  return static_cast<uint32_t>(std::min<uint64_t>(samples, std::numeric_limits<uint32_t>::max()));
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    // Opened for reading only: nothing is lost by a failed close.
    if (std::fclose(f) != 0) errno = 0;
  }
};

}  // namespace

CAudioFile::CAudioFile(std::shared_ptr<const LibSndModule> module, AsyncEncoderLog log)
    : module_(std::move(module)), log_(log) {}

CAudioFile::~CAudioFile() { AbandonNormalise(); }

Result CAudioFile::OpenForWrite(const fs::path& path, int sampleRate, int bits, int channels) {
  if (Result closed = Close(); !closed) return closed;
  SndInfo info{};
  info.sampleRate = static_cast<uint32_t>(sampleRate);
  info.channels = static_cast<uint32_t>(channels);
  info.bitsPerSample = static_cast<uint32_t>(bits);
  info.frames = 0;
  info.format = SND_FORMAT_WAV | SND_ENCODING_PCM;
  auto opened = SndFileHandle::OpenWrite(module_, path, info);
  if (!opened) return opened.status();
  writer_ = std::move(opened.value());
  sampleRate_ = sampleRate;
  channels_ = channels;
  bits_ = bits;
  return Result::Ok();
}

Result CAudioFile::OpenForRead(const fs::path& path) {
  if (Result closed = Close(); !closed) return closed;
  SndInfo info{};
  auto opened = SndFileHandle::OpenRead(module_, path, info);
  if (!opened) return opened.status();
  reader_ = std::move(opened.value());
  sampleRate_ = static_cast<int>(info.sampleRate);
  channels_ = static_cast<int>(info.channels);
  bits_ = static_cast<int>(info.bitsPerSample);
  // The record's frame count stops at 32 bits; the end of the file does not.
  const int64_t frames = reader_.Seek(0, SND_SEEK_END);
  if (frames < 0 || reader_.Seek(0, SND_SEEK_SET) != 0)
    return Result::Error("Could not find the length of " + path.string());
  // remaining_ counts samples of all channels, total_ the bytes they take as int16_t, whatever
  // bits_ says. A stereo file of 44,100 frames gives 88,200 and 176,400.
  remaining_ = frames * channels_;
  total_ = remaining_ * 2;
  return Result::Ok();
}

// The buffer holds 16-bit samples; an odd last byte is not written.
Result CAudioFile::WriteBytes(const void* buffer, int64_t bytes) {
  return writer_.Write(static_cast<const int16_t*>(buffer), bytes / 2);
}

// Moves the read position without lowering remaining_, so it should not be mixed with the step
// methods.
int64_t CAudioFile::ReadBytes(void* buffer, int64_t bytes) {
  return reader_.Read(static_cast<int16_t*>(buffer), bytes / 2) * 2;
}

// Both handles are closed even if the first fails. The writer's failure is reported first, since
// it can mean lost audio.
Result CAudioFile::Close() {
  Result readerClosed = reader_.Close();
  Result writerClosed = writer_.Close();
  if (!writerClosed) return writerClosed;
  return readerClosed;
}

ResultOf<int64_t> CAudioFile::OpenForNormalise(const fs::path& base) {
  // Removes the output of an earlier pass that was not finished, before its path is replaced.
  AbandonNormalise();
  if (Result opened = OpenForRead(WithSuffix(base, ".wav")); !opened) return opened;
  const fs::path output = WithSuffix(base, ".nrm.wav");
  SndInfo info{};
  info.sampleRate = static_cast<uint32_t>(sampleRate_);
  info.channels = static_cast<uint32_t>(channels_);
  info.bitsPerSample = 16;
  info.format = SND_FORMAT_WAV | SND_ENCODING_PCM;
  auto created = SndFileHandle::OpenWrite(module_, output, info);
  if (!created) {
    (void)reader_.Close();  // read-only; the failure to report is the creation
    return created.status();
  }
  writer_ = std::move(created.value());
  // Set only after the output was created, so AbandonNormalise has nothing to delete when the open
  // failed.
  normaliseOutput_ = output;
  return total_;
}

// With 250 of 1000 samples left this is 75. The division rounds down what is left, so 5 of 1000
// already show 100; the end is told by the step's return value. An empty file stays at 0.
int CAudioFile::Percent() const {
  const int64_t samples = total_ / 2;
  if (samples == 0) return 0;
  return static_cast<int>(100 - remaining_ * 100 / samples);
}

// Raises peak but does not reset it, so the caller sets the starting value before the first step.
ResultOf<bool> CAudioFile::ScanPeakStep(int& percent, int& peak) {
  if (remaining_ > 0) {
    int16_t block[kStepSamples];
    const int64_t got = reader_.Read(block, std::min(remaining_, kStepSamples));
    if (got <= 0) return Result::Error("The WAV file ended before its last sample");
    // Widened to int first: the magnitude of -32768 is 32768, which int16_t cannot hold.
    for (int64_t i = 0; i < got; ++i) peak = std::max(peak, std::abs(static_cast<int>(block[i])));
    remaining_ -= got;
  }
  percent = Percent();
  return remaining_ == 0;
}

// Needs samples left in remaining_. A scan to the end uses them up, and this would then report
// completion without writing anything until an open sets the count again.
ResultOf<bool> CAudioFile::ScaleStep(double factor, int& percent) {
  if (remaining_ > 0) {
    int16_t block[kStepSamples];
    const int64_t got = reader_.Read(block, std::min(remaining_, kStepSamples));
    if (got <= 0) return Result::Error("The WAV file ended before its last sample");
    for (int64_t i = 0; i < got; ++i) {
      const double product = factor * block[i];
      // Limited before the cast, which is undefined for values out of range. With a factor of 1.5,
      // 30000 gives 45000 and is stored as 32767, while -3 gives -4.5 and is stored as -4.
      if (product > 32767.0 || product < -32768.0) {
        QV_DEBUG(log_.lifecycle, "Value out of range :%f\n", product);
        block[i] = product > 0 ? int16_t{32767} : int16_t{-32768};
      } else {
        block[i] = static_cast<int16_t>(product);  // truncated toward zero
      }
    }
    if (Result written = writer_.Write(block, got); !written) return written;
    remaining_ -= got;
  }
  percent = Percent();
  return remaining_ == 0;
}

// Rebuilds the output path from base, which therefore has to be the one given to OpenForNormalise.
// Without discard or replace, the ".nrm.wav" file stays beside the original.
Result CAudioFile::FinishNormalise(const fs::path& base, bool discard, bool replace) {
  const fs::path output = WithSuffix(base, ".nrm.wav");
  Result closed = Close();
  // From here on the destructor must not delete the output, which may be kept.
  normaliseOutput_.clear();
  std::error_code error;
  // An output that did not close properly is removed even if it was to be kept, and the original
  // stays as it is.
  if (discard || !closed) {
    fs::remove(output, error);
    if (!closed) return closed;
    if (error) return Result::Error("Could not remove " + output.string() + ": " + error.message());
    return Result::Ok();
  }
  if (!replace) return Result::Ok();
  // rename() replaces the original in one step: at every moment one of
  // the two complete files is there under the original's name.
  fs::rename(output, WithSuffix(base, ".wav"), error);
  if (error) return Result::Error("Could not replace " + WithSuffix(base, ".wav").string() + ": " + error.message());
  return Result::Ok();
}

void CAudioFile::AbandonNormalise() {
  // An empty path means no pass is open, which makes repeated calls and the destructor harmless.
  if (normaliseOutput_.empty()) return;
  // Unfinished: the output is removed, so its close result does not matter.
  (void)writer_.Close();
  (void)reader_.Close();
  std::error_code ignored;
  fs::remove(normaliseOutput_, ignored);
  normaliseOutput_.clear();
}

Result CAudioFile::WrapInRiff(const fs::path& base, int kbps, int sampleRate, int channels, int kind) {
  if (kind < kRiffAtrac3 || kind > kRiffMp3) return Result::Error("Unknown RIFF kind " + std::to_string(kind));
  // The bit rate and sample rate are divisors in the helpers above, so neither may be 0.
  if (kbps <= 0 || sampleRate <= 0 || channels < 1 || channels > 2)
    return Result::Error("Cannot wrap audio of " + std::to_string(kbps) + " kbit/s, " + std::to_string(sampleRate) +
                         " Hz, " + std::to_string(channels) + " channels");
  const fs::path input = WithSuffix(base, kind == kRiffAtrac3 ? ".scx" : kind == kRiffMp3 ? ".mp3" : ".mp2");
  std::unique_ptr<std::FILE, FileCloser> in(std::fopen(input.c_str(), "rb"));
  std::error_code error;
  const uintmax_t length = fs::file_size(input, error);
  if (!in || error) return Result::Error("Could not open " + input.string());

  const std::vector<uint8_t> format = FormatBlock(kind, kbps, sampleRate, channels);
  // The RIFF size leaves out its own first 8 bytes. The 32 are "WAVE" (4), the "fmt " chunk header
  // (8), the whole "fact" chunk (12) and the "data" header (8). An MP3 of 1,000,000 bytes gives 30
  // + 1,000,000 + 32 = 1,000,062.
  const uint64_t riffSize = format.size() + length + 32;
  if (riffSize > std::numeric_limits<uint32_t>::max())
    return Result::Error(input.string() + " is too large for a RIFF WAVE file");

  LittleEndian header;
  header.Tag("RIFF"), header.U32(static_cast<uint32_t>(riffSize)), header.Tag("WAVE");
  header.Tag("fmt "), header.U32(static_cast<uint32_t>(format.size()));
  header.bytes.insert(header.bytes.end(), format.begin(), format.end());
  header.Tag("fact"), header.U32(4), header.U32(FactSampleCount(kind, length, kbps, sampleRate));
  header.Tag("data"), header.U32(static_cast<uint32_t>(length));

  // The wrapped file replaces an older one only when it is complete.
  auto target = TargetFile::Create(WithSuffix(base, ".wav"), true, true);
  if (!target) return target.status();
  if (Result written = target->Write(header.bytes.data(), header.bytes.size()); !written) return written;
  std::vector<uint8_t> block(16000);
  uintmax_t copied = 0;
  // The header already states length, so exactly that many bytes have to follow: data added to the
  // input meanwhile is left out, and a shorter input fails below before Commit.
  while (copied < length) {
    const std::size_t want = static_cast<std::size_t>(std::min<uintmax_t>(block.size(), length - copied));
    const std::size_t got = std::fread(block.data(), 1, want, in.get());
    if (got == 0) break;
    if (Result written = target->Write(block.data(), got); !written) return written;
    copied += got;
  }
  if (std::ferror(in.get()) || copied != length) return Result::Error("Read error on " + input.string());
  return target->Commit();
}

}  // namespace quaverly::rip
