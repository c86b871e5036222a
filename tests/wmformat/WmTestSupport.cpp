/*
 * Supplies the WMA tests with audio files, decoded samples and edited headers. Encoding and
 * decoding go through the library under test, while RunFfmpeg and MakeFfmpegWma bring in files
 * from an independent encoder. The header editors load a whole file into memory, find an object by
 * its GUID, patch little-endian fields and write everything back. They change the file in place,
 * so a test needs a file of its own to work on.
 */
#include "WmTestSupport.h"

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "support/Process.h"
#include "wmformat/SyncReader.h"
#include "wmformat/WmaEncoder.h"

namespace quaverly::test {

Decoded DecodeAll(const std::string& path) {
  Decoded out;
  auto reader = wm::WMCreateSyncReader();
  wm::WaveFormatEx format{};
  // On this early return ok is still false and items is empty.
  if (wm::Failed(reader->Open(path)) || wm::Failed(reader->GetOutputFormat(format))) return out;
  out.rate = format.samplesPerSec;
  wm::WmSample sample;
  wm::HRESULT hr;
  while ((hr = reader->GetNextSample(sample)) == wm::S_OK) {
    const auto* p = reinterpret_cast<const int16_t*>(sample.data.data());
    // Sample data arrives as bytes, so half the byte count is the number of 16-bit items.
    out.items.insert(out.items.end(), p, p + sample.data.size() / 2);
  }
  // Only a regular end of the data counts as success. After any other code, the items decoded so
  // far stay in the result with ok false.
  out.ok = hr == wm::NS_E_NO_MORE_SAMPLES;
  return out;
}

bool EncodeWma(const std::string& path, const std::vector<int16_t>& items, int rate, int channels,
               uint32_t bitsPerSecond) {
  wm::WmaFileEncoder encoder;
  wm::WmaEncoderFormat f;
  f.inputRate = f.outputRate = static_cast<uint32_t>(rate);
  f.inputChannels = f.outputChannels = static_cast<uint32_t>(channels);
  f.bitsPerSecond = bitsPerSecond;
  // The && chain keeps the order Open, Write, Finish and stops at the first step that fails.
  return encoder.Open(path, f) == wm::S_OK && encoder.Write(items.data(), items.size()) == wm::S_OK &&
         encoder.Finish() == wm::S_OK;
}

// Tries each lag in turn and keeps the one with the highest sum of products. A positive result
// means the decoded audio is late: with lag 100, source frame 0 lines up with decoded frame 100.
// The work grows with (2 * maxLag + 1) * frames, so both should stay modest.
int BestLag(const std::vector<int16_t>& source, int sourceChannels, const std::vector<int16_t>& decoded,
            int decodedChannels, int channel, int frames, int maxLag) {
  int best = 0;
  double bestScore = -std::numeric_limits<double>::infinity();
  const auto at = [](const std::vector<int16_t>& v, int channels, int ch, long frame) -> double {
    const long i = frame * channels + ch;
    // Frames before the start or past the end count as silence, so a lag may reach outside the
    // decoded audio.
    return frame >= 0 && i < static_cast<long>(v.size()) ? v[static_cast<std::size_t>(i)] : 0.0;
  };
  for (int lag = -maxLag; lag <= maxLag; ++lag) {
    double score = 0;
    for (int f = 0; f < frames; ++f)
      score += at(source, sourceChannels, channel % sourceChannels, f) * at(decoded, decodedChannels, channel, f + lag);
    // The strict comparison keeps the lowest lag on a tie. For silent input every score is 0, so
    // the result is -maxLag and not 0.
    if (score > bestScore) {
      bestScore = score;
      best = lag;
    }
  }
  return best;
}

bool RunFfmpeg(const std::vector<std::string>& args) {
  if (!HaveProgram("ffmpeg")) return false;
  // -nostdin and -y keep ffmpeg from waiting for an answer, such as whether to overwrite an
  // existing file.
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv).exitCode == 0;
}

bool MakeFfmpegWma(const std::string& path, double seconds, int rate, int channels) {
  return RunFfmpeg({"-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds),
                    "-ac", std::to_string(channels), "-c:a", "wmav2", "-b:a", "128k", "-metadata", "title=Song",
                    "-metadata", "artist=Singer", "-metadata", "album=Record", "-metadata", "year=2001", "-metadata",
                    "genre=Rock", "-metadata", "track=3", "-metadata", "comment=Remark", path});
}

namespace {

using Guid = std::array<uint8_t, 16>;
// As stored in ASF files.
constexpr Guid kContentEncryption = {0xFB, 0xB3, 0x11, 0x22, 0x23, 0xBD, 0xD2, 0x11,
                                     0xB4, 0xB7, 0x00, 0xA0, 0xC9, 0x55, 0xFC, 0x6E};
constexpr Guid kExtendedContentEncryption = {0x14, 0xE6, 0x8A, 0x29, 0x22, 0x26, 0x17, 0x4C,
                                             0xB9, 0x35, 0xDA, 0xE0, 0x7E, 0xE9, 0x28, 0x9C};
constexpr Guid kAdvancedContentEncryption = {0x33, 0x85, 0x05, 0x43, 0x81, 0x69, 0xE6, 0x49,
                                             0x9B, 0x74, 0xAD, 0x12, 0xCB, 0x86, 0xD5, 0x8C};
constexpr Guid kHeaderExtension = {0xB5, 0x03, 0xBF, 0x5F, 0x2E, 0xA9, 0xCF, 0x11,
                                   0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr Guid kFileProperties = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                  0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr Guid kStreamProperties = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                    0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};

uint64_t GetLe(const std::vector<uint8_t>& b, std::size_t at, int bytes) {
  uint64_t v = 0;
  // Starts at the most significant byte, which is stored last: the bytes 34 12 give 0x12, then
  // 0x1234.
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}
void PutLe(std::vector<uint8_t>& b, std::size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
void AddToLe(std::vector<uint8_t>& b, std::size_t at, uint64_t delta, int bytes) {
  PutLe(b, at, GetLe(b, at, bytes) + delta, bytes);
}

// Offset of the first top-level header object with `guid`, or 0.
std::size_t FindObject(const std::vector<uint8_t>& b, const Guid& guid) {
  // An ASF file starts with a 30-byte header part whose total size is at offset 16, and the child
  // objects follow it. Callers check for at least 30 bytes first, so this read stays within the
  // buffer.
  const std::size_t end = static_cast<std::size_t>(GetLe(b, 16, 8));
  for (std::size_t pos = 30; pos + 24 <= end && pos + 24 <= b.size();) {
    if (std::memcmp(&b[pos], guid.data(), 16) == 0) return pos;
    const uint64_t size = GetLe(b, pos + 16, 8);
    // An object is at least its own 24-byte GUID and size. Stopping on a smaller size keeps a zero
    // from looping forever.
    if (size < 24) break;
    pos += static_cast<std::size_t>(size);
  }
  return 0;
}

// Makes an object with a zeroed payload. The stored size includes the 24 bytes in front, so a
// 16-byte payload gives a 40-byte object.
std::vector<uint8_t> Object(const Guid& guid, std::size_t payload) {
  std::vector<uint8_t> o(24 + payload, 0);
  std::copy(guid.begin(), guid.end(), o.begin());
  PutLe(o, 16, o.size(), 8);
  return o;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return static_cast<bool>(out);
}

}  // namespace

bool ClearWmaDuration(const std::string& path) {
  std::vector<uint8_t> b = ReadBytes(path);
  if (b.size() < 30) return false;
  const std::size_t fp = FindObject(b, kFileProperties);
  // The two durations end at offset 80 of the object, so that much must be present before they are
  // overwritten.
  if (!fp || fp + 80 > b.size()) return false;
  PutLe(b, fp + 64, 0, 8);  // play duration
  PutLe(b, fp + 72, 0, 8);  // send duration
  return WriteBytes(path, b);
}

bool ProtectWma(const std::string& path, Protection how) {
  std::vector<uint8_t> b = ReadBytes(path);
  if (b.size() < 30) return false;
  if (how == Protection::kEncryptedStream) {
    const std::size_t sp = FindObject(b, kStreamProperties);
    if (!sp) return false;
    // The word is little-endian, so its bit 15 is the top bit of the second byte, at 72 + 1.
    b[sp + 73] |= 0x80;  // flags word at offset 72, bit 15
  } else if (how == Protection::kAdvancedInHeaderExtension) {
    const std::size_t ext = FindObject(b, kHeaderExtension);
    if (!ext) return false;
    const std::vector<uint8_t> o = Object(kAdvancedContentEncryption, 16);
    // The end of the extension object, worked out from its old size, so this has to come before
    // the sizes are raised. Inserting there leaves the offsets from ext + 16 to ext + 45 where
    // they were.
    const std::size_t insertAt = ext + static_cast<std::size_t>(GetLe(b, ext + 16, 8));
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(insertAt), o.begin(), o.end());
    AddToLe(b, ext + 16, o.size(), 8);  // extension object size
    AddToLe(b, ext + 42, o.size(), 4);  // its data size
    // The new object is nested in the extension, so three enclosing sizes grow by its 40 bytes,
    // while the count of top-level objects stays as it is.
    AddToLe(b, 16, o.size(), 8);        // header size
  } else {
    const std::vector<uint8_t> o =
        Object(how == Protection::kContentEncryption ? kContentEncryption : kExtendedContentEncryption, 16);
    // Puts the object right behind the 30-byte header part, making it the first top-level object.
    // That is why the object count rises here along with the header size.
    b.insert(b.begin() + 30, o.begin(), o.end());
    AddToLe(b, 16, o.size(), 8);
    AddToLe(b, 24, 1, 4);  // object count
  }
  return WriteBytes(path, b);
}

}  // namespace quaverly::test
