/*
 * Generates the contents of a test CD and writes them as BIN files with a CUE sheet. Every sector
 * is computed from the layout and its position alone, with no state carried from one to the next,
 * so AudioSectors can rebuild any stretch that WriteDisc put on disk. WriteDisc validates the
 * layout, writes the audio, then an optional data track to a second file, and collects the sheet
 * text on the way. The sheet is saved last, once the BIN files have been written without an error.
 */
#include "mkdisc/DiscWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

namespace quaverly::mkdisc {
namespace fs = std::filesystem;
namespace {

constexpr int kSectorBytes = 2352;
// A stereo 16-bit frame takes 4 bytes, so a sector holds 588 frames, and 75 sectors make one
// second at 44100 Hz.
constexpr int kFramesPerSector = kSectorBytes / 4;

// splitmix64: every value depends only on its position, so any sector can
// be made on its own.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Minutes, seconds and sectors, at 75 sectors a second and 4500 a minute. For example, 10000
// sectors are 2 minutes (9000), 13 seconds (975) and 25 sectors: "02:13:25".
std::string Msf(int64_t sectors) {
  char text[64];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(sectors / 4500),
                static_cast<long long>(sectors / 75 % 60), static_cast<long long>(sectors % 75));
  return text;
}

// Low byte first, whatever the host's byte order. A negative value keeps its two's complement
// form: -2 becomes FE FF.
void PutSample(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// A raw Mode 1 sector: sync pattern, header with its address, user data.
void DataSector(uint64_t seed, int64_t lba, uint8_t* out) {
  std::memset(out, 0, kSectorBytes);
  // The sync pattern is a zero byte, ten FF bytes and another zero byte; the memset above supplies
  // the two zeros.
  std::memset(out + 1, 0xFF, 10);
  // Addresses in sector headers start 150 sectors, or two seconds, before sector 0, so lba 0 is
  // 00:02:00.
  const int64_t p = lba + 150;
  out[12] = static_cast<uint8_t>(p / 4500);
  out[13] = static_cast<uint8_t>(p / 75 % 60);
  out[14] = static_cast<uint8_t>(p % 75);
  out[15] = 1;
  for (int i = 0; i < 2048; i += 8) {
    // The offset i stays below 2048 and the sector number is shifted above it, so the two never
    // share bits and each 8-byte block gets its own input.
    const uint64_t v = Mix(seed ^ 0xDA7Aull ^ (static_cast<uint64_t>(lba) << 12) ^ static_cast<uint64_t>(i));
    std::memcpy(out + 16 + i, &v, 8);
  }
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

void AudioSector(const DiscLayout& layout, int track, int64_t index, uint8_t* out) {
  // Silences are checked first and win over either kind of content. The range is half open: first
  // 10 with count 5 covers sectors 10 to 14.
  for (const Silence& s : layout.silences) {
    if (s.track == track && index >= s.first && index < s.first + s.count) {
      std::memset(out, 0, kSectorBytes);
      return;
    }
  }
  for (int f = 0; f < kFramesPerSector; ++f) {
    // Counts frames from the start of the track, so a tone runs on without a jump from one sector
    // to the next.
    const int64_t frame = index * kFramesPerSector + f;
    int left, right;
    if (layout.content == Content::kNoise) {
      // Tracks are spaced 2^32 apart, far more than the frames in a track, so within one disc no
      // two tracks use the same input.
      const uint64_t v = Mix(layout.seed * 1000003ull + static_cast<uint64_t>(track) * 0x100000000ull +
                             static_cast<uint64_t>(frame));
      // Left takes the lowest 16 bits and right the next 16; the casts turn them into signed
      // samples.
      left = static_cast<int16_t>(v);
      right = static_cast<int16_t>(v >> 16);
    } else {
      // Track 1 plays 440 Hz on the left and 660 Hz on the right. The pitches repeat after seven
      // tracks, so track 8 sounds like track 1.
      const double hz = 220.0 * (1 + track % 7);
      const double t = static_cast<double>(frame) / 44100.0;
      left = static_cast<int>(std::lround(12000.0 * std::sin(2 * M_PI * hz * t)));
      right = static_cast<int>(std::lround(12000.0 * std::sin(2 * M_PI * hz * 1.5 * t)));
    }
    PutSample(out + f * 4, left);
    PutSample(out + f * 4 + 2, right);
  }
}

std::vector<uint8_t> AudioSectors(const DiscLayout& layout, int64_t first, int64_t count) {
  // The buffer starts as zeros, which are silence, and a negative count gives an empty result.
  std::vector<uint8_t> out(static_cast<std::size_t>(std::max<int64_t>(count, 0)) * kSectorBytes);
  for (int64_t i = 0; i < count; ++i) {
    // Turns a session position into a track and a sector within it by taking off the length of
    // each track passed. With tracks of 100 and 200 sectors, position 150 is sector 50 of track 2.
    int64_t s = first + i;
    std::size_t track = 0;
    while (track < layout.trackSectors.size() && s >= layout.trackSectors[track]) s -= layout.trackSectors[track++];
    if (track == layout.trackSectors.size()) break;  // past the last track: silence
    AudioSector(layout, static_cast<int>(track + 1), s, out.data() + static_cast<std::size_t>(i) * kSectorBytes);
  }
  return out;
}

std::string WriteDisc(const fs::path& cue, const DiscLayout& layout) {
  // The comparison adds 1 when there is a data track, so it counts towards the limit of 99.
  if (layout.trackSectors.empty() || layout.trackSectors.size() + (layout.dataTrackSectors > 0) > 99)
    return "a disc holds 1 to 99 tracks";
  for (int32_t n : layout.trackSectors)
    if (n < 1) return "every track needs at least one sector";
  if (layout.pregapSectors < 0 || layout.dataTrackSectors < 0) return "negative length";

  const std::string stem = cue.stem().string();
  const fs::path audioBin = cue.parent_path() / (stem + ".bin");
  const fs::path dataBin = cue.parent_path() / (stem + "-data.bin");
  std::vector<uint8_t> sector(kSectorBytes);
  std::string sheet = "FILE \"" + audioBin.filename().string() + "\" BINARY\n";
  {
    File out(std::fopen(audioBin.c_str(), "wb"));
    if (!out) return "cannot write " + audioBin.string();
    std::fill(sector.begin(), sector.end(), 0);
    for (int32_t i = 0; i < layout.pregapSectors; ++i) std::fwrite(sector.data(), 1, sector.size(), out.get());
    // The pregap is part of the BIN file, so index 1 of the first track lies behind it: 150 pregap
    // sectors give "00:02:00".
    int64_t position = layout.pregapSectors;
    for (std::size_t t = 0; t < layout.trackSectors.size(); ++t) {
      char head[48];
      std::snprintf(head, sizeof head, "  TRACK %02zu AUDIO\n", t + 1);
      sheet += head;
      if (t == 0 && layout.pregapSectors > 0) sheet += "    INDEX 00 00:00:00\n";
      sheet += "    INDEX 01 " + Msf(position) + "\n";
      for (int32_t s = 0; s < layout.trackSectors[t]; ++s) {
        AudioSector(layout, static_cast<int>(t + 1), s, sector.data());
        std::fwrite(sector.data(), 1, sector.size(), out.get());
      }
      position += layout.trackSectors[t];
    }
    // Single writes are not checked. Flushing first pushes out buffered bytes, so an error such as
    // a full disk shows here at the latest.
    if (std::fflush(out.get()) != 0 || std::ferror(out.get())) return "cannot write " + audioBin.string();
    if (layout.dataTrackSectors > 0) {
      // The second session starts after the lead-out, lead-in and pregap of the first.
      const int64_t base = position + 11400;
      File data(std::fopen(dataBin.c_str(), "wb"));
      if (!data) return "cannot write " + dataBin.string();
      for (int32_t s = 0; s < layout.dataTrackSectors; ++s) {
        DataSector(layout.seed, base + s, sector.data());
        std::fwrite(sector.data(), 1, sector.size(), data.get());
      }
      if (std::fflush(data.get()) != 0 || std::ferror(data.get())) return "cannot write " + dataBin.string();
      char head[48];
      std::snprintf(head, sizeof head, "  TRACK %02zu MODE1/2352\n", layout.trackSectors.size() + 1);
      sheet += "REM SESSION 02\nFILE \"" + dataBin.filename().string() + "\" BINARY\n";
      sheet += head;
      sheet += "    INDEX 01 00:00:00\n";
    }
  }
  std::ofstream sheetOut(cue, std::ios::binary | std::ios::trunc);
  sheetOut << sheet;
  // Flushing before the test makes a failed write show in the stream state.
  sheetOut.flush();
  if (!sheetOut) return "cannot write " + cue.string();
  return {};
}

}  // namespace quaverly::mkdisc
