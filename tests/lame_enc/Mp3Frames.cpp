/*
 * Test helpers that look at an encoder's MP3 output from two sides. ReadMp3Frames walks the raw
 * bytes header by header, using each computed frame length to find the next header.
 * DecodeWithFfmpeg turns the same file into samples, which SnrDb can then compare with the samples
 * that went in.
 */
#include "Mp3Frames.h"

#include <cmath>
#include <fstream>
#include <iterator>

#include "support/Process.h"
#include "support/TempDir.h"

namespace quaverly::test {

std::vector<Mp3Frame> ReadMp3Frames(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t pos = 0;
  // The ID3v2 size holds 7 bits per byte and leaves out its own 10-byte header: size bytes 0, 0,
  // 2, 1 give 257, so the first frame is at 267.
  if (b.size() >= 10 && b[0] == 'I' && b[1] == 'D' && b[2] == '3')
    pos = 10 + ((b[6] << 21) | (b[7] << 14) | (b[8] << 7) | b[9]);
  static constexpr int kRates1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static constexpr int kRates2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  static constexpr int kSampleRates[] = {44100, 48000, 32000};
  std::vector<Mp3Frame> frames;
  // The 40-byte minimum keeps the header, CRC and side information reads below inside the buffer.
  while (pos + 40 <= b.size() && b[pos] == 0xFF && (b[pos + 1] & 0xE0) == 0xE0) {
    const uint8_t* h = &b[pos];
    const int versionBits = (h[1] >> 3) & 3, layerBits = (h[1] >> 1) & 3;
    const int rateIndex = h[2] >> 4, srIndex = (h[2] >> 2) & 3;
    // This must come before the table lookups: rate index 15 and sample rate index 3 lie past the
    // ends of their tables, and rate 0 would give no usable frame length.
    if (versionBits == 1 || layerBits != 1 || rateIndex == 0 || rateIndex == 15 || srIndex == 3) break;
    Mp3Frame f;
    f.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    f.bitrate = f.version == 1 ? kRates1[rateIndex] : kRates2[rateIndex];
    f.sampleRate = kSampleRates[srIndex] / (f.version == 1 ? 1 : f.version == 2 ? 2 : 4);
    f.crc = (h[1] & 1) == 0;
    f.priv = h[2] & 1;
    f.mode = h[3] >> 6;
    f.copyright = h[3] & 8;
    f.original = h[3] & 4;
    f.emphasis = h[3] & 3;
    const uint8_t* side = h + 4 + (f.crc ? 2 : 0);
    // The back pointer has 9 bits in MPEG-1, so it borrows the top bit of the second byte; the
    // lower versions use 8.
    f.mainDataBegin = f.version == 1 ? (side[0] << 1) | (side[1] >> 7) : side[0];
    // Integer division drops the fraction: 128 kbit/s at 44100 Hz gives 417 bytes, or 418 with the
    // padding bit.
    const std::size_t size =
        static_cast<std::size_t>((f.version == 1 ? 144000 : 72000) * f.bitrate / f.sampleRate + ((h[2] >> 1) & 1));
    // A last frame cut off by the end of the file is clipped here but still listed; pos then
    // passes the end and the loop stops.
    const std::string body(reinterpret_cast<const char*>(h), std::min(size, b.size() - pos));
    f.infoTag = body.find("Xing") != std::string::npos || body.find("Info") != std::string::npos;
    frames.push_back(f);
    pos += size;
  }
  return frames;
}

WavContent DecodeWithFfmpeg(const std::string& mp3Path) {
  const std::string wav = mp3Path + ".decoded.wav";
  const ProcessResult r = RunProgram({"ffmpeg", "-v", "error", "-y", "-i", mp3Path, "-c:a", "pcm_s16le", wav});
  if (r.exitCode != 0) return {};
  WavContent content = ReadWav(wav);
  std::filesystem::remove(wav);
  return content;
}

double SnrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded) {
  double signal = 0, noise = 0;
  for (std::size_t i = 0; i < std::min(reference.size(), decoded.size()); ++i) {
    const double s = reference[i], d = s - decoded[i];
    signal += s * s;
    noise += d * d;
  }
  // The floor on the noise avoids a division by zero when both signals are identical.
  return 10 * std::log10(signal / std::max(noise, 1e-9));
}

}  // namespace quaverly::test
