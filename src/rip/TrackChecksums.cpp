/*
 * Computes a running CRC32 and two position-weighted sums over PCM that may arrive in chunks of
 * any size. Update feeds the bytes to the CRC and assembles them into 4-byte frames for AddFrame,
 * so chunks must come in track order.
 */
#include "rip/TrackChecksums.h"

#include <array>

#include "common/Bytes.h"

namespace quaverly::rip {
namespace {

constexpr uint64_t kFramesPerSector = 588;

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

// Works on the uninverted state so that chunks can be chained; callers start with all ones and
// invert at the end.
uint32_t CrcUpdate(uint32_t crc, std::span<const uint8_t> bytes) {
  for (const uint8_t b : bytes) crc = kCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc;
}

}  // namespace

TrackChecksums::TrackChecksums(int64_t trackFrames, bool firstTrack, bool lastTrack) {
  const uint64_t frames = trackFrames > 0 ? static_cast<uint64_t>(trackFrames) : 0;
  const uint64_t excluded = 5 * kFramesPerSector;
  // Positions count from 1, so a first track starts at frame 2940 and skips 2939. A last track of
  // 2940 frames or fewer gets an end of 0 and adds nothing.
  checkFrom_ = firstTrack ? excluded : 1;
  checkTo_ = lastTrack ? (frames > excluded ? frames - excluded : 0) : UINT64_MAX;
}

TrackChecksums TrackChecksums::OfSectors(int32_t firstSector, int32_t lastSector, bool firstTrack, bool lastTrack) {
  return TrackChecksums((int64_t{lastSector} - firstSector + 1) * static_cast<int64_t>(kFramesPerSector), firstTrack,
                        lastTrack);
}

uint32_t TrackChecksums::Crc32(std::span<const uint8_t> bytes) { return ~CrcUpdate(0xFFFFFFFFu, bytes); }

void TrackChecksums::Update(std::span<const uint8_t> bytes) {
  // A chunk may end inside a frame: of 10 bytes, 8 make two frames and 2 wait in partial_ for the
  // next chunk.
  crc_ = CrcUpdate(crc_, bytes);
  std::size_t i = 0;
  while (partialBytes_ > 0 && partialBytes_ < 4 && i < bytes.size()) partial_[partialBytes_++] = bytes[i++];
  if (partialBytes_ == 4) {
    AddFrame(LoadLe32(partial_));
    partialBytes_ = 0;
  }
  for (; i + 4 <= bytes.size(); i += 4)
    AddFrame(LoadLe32(&bytes[i]));
  while (i < bytes.size()) partial_[partialBytes_++] = bytes[i++];
}

void TrackChecksums::AddFrame(uint32_t frame) {
  // Excluded frames advance the position too, because it is the multiplier.
  ++position_;
  if (position_ < checkFrom_ || position_ > checkTo_) return;
  // Frame 0x80000000 at position 3 gives 0x180000000: v1 gains the low half, 0x80000000, and v2
  // both halves, 0x80000001.
  const uint64_t product = static_cast<uint64_t>(frame) * (position_ & 0xFFFFFFFFu);
  v1_ += static_cast<uint32_t>(product);
  v2_ += static_cast<uint32_t>(product) + static_cast<uint32_t>(product >> 32);
}

}  // namespace quaverly::rip
