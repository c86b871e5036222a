#include <gtest/gtest.h>

#include "WmTestSupport.h"
#include "support/TempDir.h"
#include "support/WavFixture.h"
#include "wmformat/WmaEncoder.h"

namespace quaverly {
namespace {

TEST(WmaEncoder, RoundTripKeepsTheStartAndTheLength) {
  test::TempDir dir;
  const int rate = 44100;
  const auto tone = test::MakeSweep(rate, 2, rate * 2);
  ASSERT_TRUE(test::EncodeWma(dir / "t.wma", tone, rate, 2));
  const test::Decoded back = test::DecodeAll(dir / "t.wma");
  ASSERT_TRUE(back.ok);
  EXPECT_EQ(back.rate, 44100u);
  for (int ch : {0, 1}) EXPECT_EQ(test::BestLag(tone, 2, back.items, 2, ch, rate, 3000), 0) << ch;
  const long frames = static_cast<long>(back.items.size() / 2);
  EXPECT_GE(frames, rate * 2);
  EXPECT_LT(frames, rate * 2 + 2048);
}

}  // namespace
}  // namespace quaverly
