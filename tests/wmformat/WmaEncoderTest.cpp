/*
 * Checks the WMA encoder by writing files and then decoding them again or looking at their size,
 * and checks which formats it accepts. A sweep serves as the source where alignment matters, since
 * it matches itself at one lag only. Data goes through Open, Write and Finish in that order,
 * either inside test::EncodeWma or step by step where the test needs its own format or block
 * sizes. Format checks need no audio and call IsWmaFormatOffered or a refused Open.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "WmTestSupport.h"
#include "support/TempDir.h"
#include "support/WavFixture.h"
#include "wmformat/WmaEncoder.h"

namespace quaverly {
namespace {

TEST(WmaEncoder, RoundTripKeepsTheStartAndTheLength) {
  test::TempDir dir;
  const int rate = 44100;
  const auto sweep = test::MakeSweep(rate, 2, rate * 2);
  ASSERT_TRUE(test::EncodeWma(dir / "t.wma", sweep, rate, 2));
  const test::Decoded back = test::DecodeAll(dir / "t.wma");
  ASSERT_TRUE(back.ok);
  EXPECT_EQ(back.rate, 44100u);
  // Lag 0 means that no encoder delay is left at the start. The search reaches 2100 frames each
  // way, a little more than one 2048-frame codec frame, so a shift of a whole frame would be
  // found. The first second of audio is compared.
  for (int ch : {0, 1}) EXPECT_EQ(test::BestLag(sweep, 2, back.items, 2, ch, rate, 2100), 0) << ch;
  const long frames = static_cast<long>(back.items.size() / 2);
  // Nothing may be cut off, but the last codec frame may be padded: 88200 to 90247 frames pass.
  EXPECT_GE(frames, rate * 2);
  EXPECT_LT(frames, rate * 2 + 2048);  // one frame
}

TEST(WmaEncoder, ConvertsRateAndChannelsToTheOutputFormat) {
  test::TempDir dir;
  const auto sweep = test::MakeSweep(22050, 1, 22050);
  wm::WmaFileEncoder encoder;
  wm::WmaEncoderFormat f;
  // Only the input side is set. The output side keeps its defaults, which the checks below expect
  // to give 44100 Hz, so one second of input should become about 44100 frames.
  f.inputRate = 22050;
  f.inputChannels = 1;
  ASSERT_EQ(encoder.Open(dir / "up.wma", f), wm::S_OK);
  // Items in odd-sized pieces, as a caller may hand them over.
  for (std::size_t at = 0; at < sweep.size(); at += 777)
    ASSERT_EQ(encoder.Write(sweep.data() + at, std::min<std::size_t>(777, sweep.size() - at)), wm::S_OK);
  ASSERT_EQ(encoder.Finish(), wm::S_OK);

  const test::Decoded back = test::DecodeAll(dir / "up.wma");
  ASSERT_TRUE(back.ok);
  EXPECT_EQ(back.rate, 44100u);
  const long frames = static_cast<long>(back.items.size() / 2);
  EXPECT_GE(frames, 44100 - 64);  // the resampler may hold back a few samples
  EXPECT_LT(frames, 44100 + 2048);
  // The mono source lands in both channels at its own level.
  double peakL = 0, peakR = 0;
  for (std::size_t i = 0; i + 1 < back.items.size(); i += 2) {
    peakL = std::max(peakL, std::abs(static_cast<double>(back.items[i])));
    peakR = std::max(peakR, std::abs(static_cast<double>(back.items[i + 1])));
  }
  // The peak should be near half of full scale, 16383.5 with a tolerance of 3276.7. Splitting the
  // mono signal at reduced level, or adding it up twice, would fall outside that.
  EXPECT_NEAR(peakL, 0.5 * 32767, 0.1 * 32767);
  EXPECT_NEAR(peakR, peakL, 0.05 * 32767);
}

TEST(WmaEncoder, OfferedFormatsFollowTheTable) {
  struct Case {
    uint32_t kbps, rate, channels;
    bool offered;
  };
  // A bit rate is offered only together with certain rates and channel counts: 128 kbit/s passes
  // at 44100 Hz stereo but not at 22050 Hz stereo. Rows with 0 or 3 channels and with 96000 Hz
  // cover values outside the table.
  const Case cases[] = {
      {128, 44100, 2, true},  {320, 44100, 2, true},  {32, 44100, 2, true},   {320, 22050, 1, false},
      {64, 22050, 1, true},   {96, 22050, 2, true},   {128, 22050, 2, false}, {24, 8000, 1, true},
      {320, 48000, 2, true},  {48, 48000, 2, false},  {128, 96000, 2, false}, {128, 44100, 3, false},
      {128, 44100, 0, false}, {20, 16000, 1, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wm::IsWmaFormatOffered(c.kbps * 1000, c.rate, c.channels), c.offered)
        << c.kbps << " " << c.rate << " " << c.channels;
}

TEST(WmaEncoder, RefusedFormatsCreateNoFile) {
  test::TempDir dir;
  wm::WmaEncoderFormat refusedOutput;
  // The same combination as the refused 320 kbit/s row in the table test, here given to Open.
  refusedOutput.bitsPerSecond = 320000;
  refusedOutput.outputRate = 22050;
  refusedOutput.outputChannels = 1;
  wm::WmaEncoderFormat wideInput;
  wideInput.inputChannels = 6;
  for (const auto& [format, expected] : {std::pair{refusedOutput, wm::NS_E_INVALID_OUTPUT_FORMAT},
                                         std::pair{wideInput, wm::NS_E_INVALID_INPUT_FORMAT}}) {
    wm::WmaFileEncoder encoder;
    EXPECT_EQ(encoder.Open(dir / "x.wma", format), expected);
    // Open has to reject the format without leaving even an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "x.wma"));
    // After a refused Open the encoder is not open, so even a write of zero items is an invalid
    // request.
    EXPECT_EQ(encoder.Write(nullptr, 0), wm::NS_E_INVALID_REQUEST);
  }
}

TEST(WmaEncoder, HighBitRatesDoNotWasteThePackets) {
  test::TempDir dir;
  const int seconds = 4;
  ASSERT_TRUE(test::EncodeWma(dir / "hi.wma", test::MakeTone(44100, 2, 44100 * seconds), 44100, 2, 320000));
  // Four seconds at 320 kbit/s are 160,000 bytes of audio. With 15 percent allowed for the header
  // and packet overhead, the file must stay below 184,000 bytes.
  const double expected = 320000.0 / 8 * seconds;
  EXPECT_LT(static_cast<double>(std::filesystem::file_size(dir / "hi.wma")), expected * 1.15);
}

}  // namespace
}  // namespace quaverly
