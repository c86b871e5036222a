#pragma once
#include <cstdint>
#include <span>

namespace quaverly::rip {

// The checks of a ripped track that other rips can be compared with, fed
// chunk by chunk with the PCM as extracted (16-bit stereo, little-endian):
// a CRC32 of the bytes and the AccurateRip v1 and v2 sums of the frames.
class TrackChecksums {
 public:
  // AccurateRip leaves out the first five sectors (less one frame) of a
  // disc's first track and the last five of its last track, where drive
  // offsets make rips differ; `trackFrames` places the end exclusion.
  TrackChecksums(int64_t trackFrames, bool firstTrack, bool lastTrack);
  // The same for a track of the sectors firstSector..lastSector.
  static TrackChecksums OfSectors(int32_t firstSector, int32_t lastSector, bool firstTrack, bool lastTrack);

  void Update(std::span<const uint8_t> bytes);

  uint32_t crc32() const { return ~crc_; }
  uint32_t accurateRipV1() const { return v1_; }
  uint32_t accurateRipV2() const { return v2_; }

  static uint32_t Crc32(std::span<const uint8_t> bytes);

 private:
  void AddFrame(uint32_t frame);

  uint32_t crc_ = 0xFFFFFFFFu;
  uint32_t v1_ = 0;
  uint32_t v2_ = 0;
  uint64_t position_ = 0;  // 1-based index of the last frame added
  uint64_t checkFrom_ = 0;
  uint64_t checkTo_ = 0;
  uint8_t partial_[4] = {};
  int partialBytes_ = 0;
};

}  // namespace quaverly::rip
