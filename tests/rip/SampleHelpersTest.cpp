/*
 * Checks the in-place 16-bit sample operations on small hand-computed blocks, then the shaper that
 * combines upmixing with scaling. Lengths passed in and returned count samples, not bytes or
 * frames. Where a call shrinks the block, the tests compare just the returned number of leading
 * values.
 */
#include "rip/SampleHelpers.h"

#include <gtest/gtest.h>

#include <vector>

namespace quaverly::rip {
namespace {

TEST(SampleHelpers, NormalisationOfOneLeavesEverySampleAsItIs) {
  std::vector<int16_t> samples = {-32768, -12345, -1, 0, 1, 29999, 32767};
  const std::vector<int16_t> before = samples;
  Normalise(samples.data(), samples.size(), 1.0);
  EXPECT_EQ(samples, before);
}

TEST(SampleHelpers, NormalisationScalesRoundsAndClips) {
  std::vector<int16_t> samples = {30000, -30000, 100, -100, 0};
  // 30000 x 1.2 = 36000 does not fit 16 bits, so it clips to 32767, and -36000 clips to -32768.
  Normalise(samples.data(), samples.size(), 1.2);
  // 1.2 x 100 + 0.5 = 120.5 -> 120; 1.2 x -100 + 0.5 = -119.5 -> -119 (toward zero).
  EXPECT_EQ(samples, (std::vector<int16_t>{32767, -32768, 120, -119, 0}));
}

TEST(SampleHelpers, DownmixHalvesEachChannel) {
  std::vector<int16_t> samples = {100, 300, -7, -7, 32767, 32767, 1, 1};
  // Each side is halved before the two are added: -7 / 2 is -3, so the pair gives -6 and not -7,
  // and 1 with 1 gives 0. Two halves cannot overflow 16 bits.
  ASSERT_EQ(Downmix(samples.data(), samples.size()), 4u);
  EXPECT_EQ(std::vector<int16_t>(samples.begin(), samples.begin() + 4), (std::vector<int16_t>{200, -6, 32766, 0}));
}

TEST(SampleHelpers, UpmixExpandsAMonoBlockInPlace) {
  std::vector<int16_t> samples = {1, -2, 3, 0, 0, 0};  // three mono samples, room for six
  ASSERT_EQ(Upmix(samples.data(), 3), 6u);
  EXPECT_EQ(samples, (std::vector<int16_t>{1, 1, -2, -2, 3, 3}));
}

TEST(SampleHelpers, HalvingTheRateAveragesFramesChannelByChannel) {
  // Left rises, right is constant: averaging neighbouring samples would mix them.
  std::vector<int16_t> stereo = {100, -5000, 300, -5000, 1000, 7000, 3000, 7000, 42, 43};
  // Five frames form two averaged pairs; the odd last frame (42, 43) is kept as it is, hence 2 x 2
  // + 2 = 6 samples.
  ASSERT_EQ(HalveRate(stereo.data(), stereo.size(), 2), 6u);
  EXPECT_EQ(std::vector<int16_t>(stereo.begin(), stereo.begin() + 6),
            (std::vector<int16_t>{200, -5000, 2000, 7000, 42, 43}));
  std::vector<int16_t> mono = {2, 4, -6, -8};
  ASSERT_EQ(HalveRate(mono.data(), mono.size(), 1), 2u);
  EXPECT_EQ(std::vector<int16_t>(mono.begin(), mono.begin() + 2), (std::vector<int16_t>{3, -7}));
}

TEST(SampleHelpers, ShaperUpmixesIntoItsOwnBuffer) {
  BlockShaper shaper;
  shaper.Configure(false, true, 4);
  // Exactly four values and no spare room, so the eight results cannot be written back here.
  std::vector<int16_t> samples = {10, 20, 30, 40};
  const std::span<const int16_t> block = shaper.Shape(samples.data(), samples.size(), 2.0);
  EXPECT_EQ(std::vector<int16_t>(block.begin(), block.end()), (std::vector<int16_t>{20, 20, 40, 40, 60, 60, 80, 80}));
}

}  // namespace
}  // namespace quaverly::rip
