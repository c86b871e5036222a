#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quaverly::mkdisc {

enum class Content { kTone, kNoise };

// Digital silence (zero samples) over sectors [first, first + count) of an
// audio track (1-based), counted from the track's start.
struct Silence {
  int track = 1;
  int64_t first = 0;
  int64_t count = 0;
};

struct DiscLayout {
  std::vector<int32_t> trackSectors;  // length of each audio track
  int32_t pregapSectors = 0;          // silence before track 1's index 1
  int32_t dataTrackSectors = 0;       // > 0: a Mode 1 data track in a second session
  Content content = Content::kNoise;
  uint64_t seed = 1;
  std::vector<Silence> silences;
};

// The 2,352 bytes of sector `index` (counted from the track's start) of
// audio track `track` (1-based): deterministic for a layout, so tests can
// recompute any sector they read back.
void AudioSector(const DiscLayout& layout, int track, int64_t index, uint8_t* out);

// `count` sectors of the audio session from sector `first` (counted from
// track 1's start), across track boundaries.
std::vector<uint8_t> AudioSectors(const DiscLayout& layout, int64_t first, int64_t count);

// Writes `cue` and its BIN files next to it ("<stem>.bin", and
// "<stem>-data.bin" for a data track). Returns an error text, empty on success.
std::string WriteDisc(const std::filesystem::path& cue, const DiscLayout& layout);

}  // namespace quaverly::mkdisc
