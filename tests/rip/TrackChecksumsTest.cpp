#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "rip/Normalisation.h"
#include "rip/TrackChecksums.h"

namespace quaverly::rip {
namespace {

// AccurateRip as published: every stereo frame read as one little-endian
// 32-bit word, multiplied by its 1-based position; v1 sums the low words,
// v2 the low and high words of the 64-bit products. The first track skips
// the frames before 5 x 588, the last track the final 5 x 588.
struct Reference {
  uint32_t v1 = 0, v2 = 0;
};
Reference ReferenceAccurateRip(const std::vector<uint8_t>& pcm, bool first, bool last) {
  const uint64_t frames = pcm.size() / 4;
  Reference r;
  for (uint64_t i = 0; i < frames; ++i) {
    const uint64_t position = i + 1;
    if (first && position < 2940) continue;
    if (last && position > frames - 2940) continue;
    uint32_t word = 0;
    for (int b = 3; b >= 0; --b) word = word << 8 | pcm[i * 4 + b];
    const uint64_t product = word * position;
    r.v1 += static_cast<uint32_t>(product & 0xFFFFFFFF);
    r.v2 += static_cast<uint32_t>(product & 0xFFFFFFFF) + static_cast<uint32_t>(product >> 32);
  }
  return r;
}

uint32_t ReferenceCrc32(const std::vector<uint8_t>& bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (const uint8_t b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
  }
  return ~crc;
}

std::vector<uint8_t> Noise(std::size_t bytes) {
  std::mt19937 random(5);
  std::vector<uint8_t> pcm(bytes);
  for (auto& b : pcm) b = static_cast<uint8_t>(random());
  return pcm;
}

TEST(TrackChecksums, Crc32OfTheStandardCheckString) {
  const std::string check = "123456789";
  EXPECT_EQ(TrackChecksums::Crc32({reinterpret_cast<const uint8_t*>(check.data()), check.size()}), 0xCBF43926u);
}

TEST(TrackChecksums, MatchTheReferenceForEveryPlaceOnTheDisc) {
  const std::vector<uint8_t> pcm = Noise(40 * 2352);  // 40 sectors
  const struct {
    bool first, last;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "first " << c.first << " last " << c.last);
    TrackChecksums sums(static_cast<int64_t>(pcm.size() / 4), c.first, c.last);
    // Chunks that split frames, as a jitter-corrected read may.
    for (std::size_t at = 0; at < pcm.size();) {
      const std::size_t n = std::min<std::size_t>(pcm.size() - at, 6151);
      sums.Update({pcm.data() + at, n});
      at += n;
    }
    const Reference expected = ReferenceAccurateRip(pcm, c.first, c.last);
    EXPECT_EQ(sums.accurateRipV1(), expected.v1);
    EXPECT_EQ(sums.accurateRipV2(), expected.v2);
    EXPECT_EQ(sums.crc32(), ReferenceCrc32(pcm));
  }
}

TEST(TrackChecksums, HighSamplesOverflowIntoTheV2Sum) {
  std::vector<uint8_t> pcm(4 * 4000, 0xFF);
  TrackChecksums sums(4000, false, false);
  sums.Update(pcm);
  const Reference expected = ReferenceAccurateRip(pcm, false, false);
  EXPECT_EQ(sums.accurateRipV2(), expected.v2);
  EXPECT_NE(sums.accurateRipV1(), sums.accurateRipV2());
}

TEST(NormalisationFactor, ByPeak) {
  const NormalisationLevels levels;  // 90..98 %, targets 90 and 98
  const auto percent = [](int peak) { return (peak - 0.999999) * 100.0 / 32768.0; };
  EXPECT_NEAR(NormalisationFactor(29000, levels), 90 / percent(29000) * 0.9999, 1e-12);
  EXPECT_NEAR(NormalisationFactor(29000, levels), 1.017, 0.001);
  EXPECT_EQ(NormalisationFactor(31000, levels), 1.0);
  EXPECT_NEAR(NormalisationFactor(32767, levels), 98 / percent(32767) * 0.9999, 1e-12);
  EXPECT_LT(NormalisationFactor(32767, levels), 1.0);
  EXPECT_EQ(NormalisationFactor(0, levels), 1.0);  // silence: nothing to scale, never negative
}

}  // namespace
}  // namespace quaverly::rip
