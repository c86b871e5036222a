/*
 * Drives the sync reader over freshly encoded MP3 and WMA files and checks what comes out: length,
 * output format, timing and behaviour at the end of the data. Most tests pull a whole file through
 * test::DecodeAll, while the one on sample timing runs the GetNextSample loop itself to see each
 * sample's size, time and duration. The remaining cases cover a shortened file and input that
 * cannot be opened.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "WmTestSupport.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/WavFixture.h"
#include "wmformat/SyncReader.h"

namespace quaverly {
namespace {

TEST(SyncReader, LameMp3DecodesToTheSourceLength) {
  ASSERT_TRUE(test::HaveProgram("lame"));
  test::TempDir dir;
  struct Case {
    int rate, channels;
    int64_t frames;
  };
  for (const Case c : {Case{44100, 2, 100000}, Case{22050, 1, 33333}}) {
    const std::string wav = dir / "s.wav", mp3 = dir / "s.mp3";
    test::WriteWav(wav, c.rate, c.channels, test::MakeTone(c.rate, c.channels, c.frames));
    ASSERT_EQ(test::RunProgram({"lame", "--quiet", "-b", "128", wav, mp3}).exitCode, 0);
    const test::Decoded d = test::DecodeAll(mp3);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.rate, static_cast<uint32_t>(c.rate));
    // Items are single 16-bit values and the output is stereo even for a mono source, so 33333
    // mono frames must give 66666 items. The match is exact: encoder delay and padding must not
    // show up in the count.
    EXPECT_EQ(static_cast<int64_t>(d.items.size()), c.frames * 2) << c.rate;
    if (c.channels == 1) {
      // Mono comes out in both channels at the same level.
      std::size_t differ = 0;
      // Each comparison adds 0 or 1, so the sum is the number of frames whose left and right
      // values differ.
      for (std::size_t i = 0; i + 1 < d.items.size(); i += 2) differ += d.items[i] != d.items[i + 1];
      EXPECT_EQ(differ, 0u);
    }
  }
}

TEST(SyncReader, SamplesAreBoundedAndContiguous) {
  test::TempDir dir;
  const std::string wma = dir / "a.wma";
  ASSERT_TRUE(test::EncodeWma(wma, test::MakeTone(32000, 1, 48000), 32000, 1, 64000));
  auto reader = wm::WMCreateSyncReader();
  ASSERT_EQ(reader->Open(wma), wm::S_OK);
  wm::WaveFormatEx f{};
  ASSERT_EQ(reader->GetOutputFormat(f), wm::S_OK);
  EXPECT_EQ(f.formatTag, 1);
  EXPECT_EQ(f.channels, 2);
  EXPECT_EQ(f.samplesPerSec, 32000u);
  EXPECT_EQ(f.bitsPerSample, 16);
  uint32_t maxBytes = 0;
  ASSERT_EQ(reader->GetMaxOutputSampleSize(maxBytes), wm::S_OK);
  wm::WmSample s;
  int64_t expectedTime = 0, bytes = 0;
  wm::HRESULT hr;
  while ((hr = reader->GetNextSample(s)) == wm::S_OK) {
    EXPECT_LE(s.data.size(), maxBytes);
    EXPECT_EQ(s.time, expectedTime);
    // A stereo 16-bit frame takes 4 bytes and times are in units of 100 ns. For example, 8192
    // bytes are 2048 frames, and 2048 * 10,000,000 / 32000 = 640,000 units, or 64 ms.
    EXPECT_EQ(s.duration, static_cast<int64_t>(s.data.size() / 4) * 10'000'000 / 32000);
    expectedTime += s.duration;
    bytes += static_cast<int64_t>(s.data.size());
  }
  EXPECT_EQ(hr, wm::NS_E_NO_MORE_SAMPLES);
  // The end is sticky: asking again after it gives the same code.
  EXPECT_EQ(reader->GetNextSample(s), wm::NS_E_NO_MORE_SAMPLES);
  // Only a lower bound, so the decoded audio may run past the 48000 source frames but may not lose
  // any of them.
  EXPECT_GE(bytes / 4, 48000);
}

TEST(SyncReader, ACutOffFileEndsEarlyAndNormally) {
  test::TempDir dir;
  const std::string wma = dir / "a.wma";
  ASSERT_TRUE(test::EncodeWma(wma, test::MakeTone(44100, 2, 441000), 44100, 2));
  const test::Decoded whole = test::DecodeAll(wma);
  // Keeps the first 60 percent of the bytes. Multiplying before dividing keeps the integer
  // arithmetic from rounding the ratio down to zero.
  std::filesystem::resize_file(wma, std::filesystem::file_size(wma) * 6 / 10);
  const test::Decoded cut = test::DecodeAll(wma);
  ASSERT_TRUE(cut.ok);
  // The bounds are loose because the cut may fall inside a packet: more than a third of the items
  // must survive, but not all of them.
  EXPECT_GT(cut.items.size(), whole.items.size() / 3);
  EXPECT_LT(cut.items.size(), whole.items.size());
}

TEST(SyncReader, RefusesWhatItCannotRead) {
  test::TempDir dir;
  test::WriteTextFile(dir / "text.mp3", "not audio at all");
  for (const std::string& path : {dir / "missing.wma", dir / "text.mp3"}) {
    auto reader = wm::WMCreateSyncReader();
    EXPECT_TRUE(wm::Failed(reader->Open(path))) << path;
    wm::WmSample s;
    // A reader whose Open failed must refuse to deliver samples as well.
    EXPECT_TRUE(wm::Failed(reader->GetNextSample(s)));
  }
}

}  // namespace
}  // namespace quaverly
