/*
 * Checks the stream factory and the WAV reader behind the common stream interface. The factory
 * test looks at the concrete type chosen for a name and at the state before and after a failed
 * open. The WAV tests write a file with known samples, open it, and compare reads and seeks with
 * those samples, so a wrong offset shows up as wrong data.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "streams/SndStream.h"
#include "streams/SndStreamWav.h"
#include "streams/SndStreamWinAmp.h"
#include "streams/SndStreamWma.h"
#include "support/TempDir.h"
#include "support/WavFixture.h"

namespace quaverly::streams {
namespace {

SndStreamEnvironment Environment() { return {test::ProgramDir(), {}}; }

TEST(SndStreamFactory, PicksTheReaderByExtension) {
  test::TempDir dir;
  struct Case {
    const char* name;
    const char* kind;
  };
  // The extension is matched without regard to case, and a name without one falls to the plug-in
  // reader.
  for (const Case c : {Case{"a.wav", "wav"}, Case{"B.WAV", "wav"}, Case{"c.wma", "wma"}, Case{"d.MP3", "plugin"},
                       Case{"e.mp2", "plugin"}, Case{"f.ogg", "plugin"}, Case{"g.flac", "plugin"},
                       Case{"no-extension", "plugin"}}) {
    // No file exists yet at this point: the choice rests on the name alone.
    auto stream = CreateSndStream(dir / c.name, Environment());
    ASSERT_TRUE(stream) << c.name;
    const std::string kind = dynamic_cast<ISndStreamWAV*>(stream.get())   ? "wav"
                             : dynamic_cast<ISndStreamWMA*>(stream.get()) ? "wma"
                             : dynamic_cast<ISndStreamWinAmp*>(stream.get()) ? "plugin"
                                                                              : "?";
    EXPECT_EQ(kind, c.kind) << c.name;
    EXPECT_EQ(stream->bufferSize(), 4096u) << "not opened yet";
    if (kind == "plugin") {
      // The file now exists but holds no audio, so opening fails; the buffer size still changes
      // from 4096 to 9000, and a read delivers nothing.
      test::WriteTextFile(dir / c.name, "data");
      EXPECT_FALSE(stream->OpenStream(dir / c.name)) << c.name;
      EXPECT_EQ(stream->bufferSize(), 9000u);
      EXPECT_EQ(stream->Read(nullptr, 0), 0u);
    }
  }
  EXPECT_EQ(CreateSndStream("x.wma", Environment())->streamKind(), 5);
  EXPECT_EQ(CreateSndStream("x.wma", Environment())->extension(), "wma");
  EXPECT_EQ(CreateSndStream("x.wav", Environment())->extension(), "wav");
}

TEST(SndStreamWav, ReadsBlocksToTheEndAndReportsTheFormat) {
  test::TempDir dir;
  // 25,000 bytes: two reads of 12,000, then 1,000 left.
  const auto tone = test::MakeTone(22050, 2, 6250);
  test::WriteWav(dir / "t.wav", 22050, 2, tone);
  auto stream = CreateSndStream(dir / "t.wav", Environment());
  ASSERT_TRUE(stream->OpenStream(dir / "t.wav"));
  EXPECT_EQ(stream->bufferSize(), 12000u);
  EXPECT_EQ(stream->channels(), 2);
  EXPECT_EQ(stream->sampleRate(), 22050);
  // 22,050 x 16 bits x 2 channels = 705,600 bits per second.
  EXPECT_EQ(stream->GetBitrate(), 22050 * 16 * 2);
  EXPECT_EQ(stream->GetTotalTime(), 0);  // whole seconds: 0.28 s is 0

  std::vector<uint8_t> all;
  std::vector<uint8_t> block(12000);
  const uint32_t expected[] = {12000, 12000, 1000, 0};
  for (const uint32_t want : expected) {
    const uint32_t got = stream->Read(block.data(), 12000);
    ASSERT_EQ(got, want);
    all.insert(all.end(), block.begin(), block.begin() + got);
  }
  // Even the first three requests make 36,000 bytes against 25,000 in the file.
  EXPECT_GT(stream->percent(), 100);  // counts what was asked for
  // The tone is counted in 16-bit samples: 12,500 x 2 = 25,000 bytes. A wrong size must stop the
  // test before memcmp reads past the end.
  ASSERT_EQ(all.size(), tone.size() * 2);
  EXPECT_EQ(std::memcmp(all.data(), tone.data(), all.size()), 0);
  EXPECT_EQ(stream->CloseStream(), 1);
  // Closing twice is allowed and reports the same result.
  EXPECT_EQ(stream->CloseStream(), 1);

  auto missing = CreateSndStream(dir / "missing.wav", Environment());
  EXPECT_FALSE(missing->OpenStream(dir / "missing.wav"));
}

TEST(SndStreamWav, SeeksByPercentOfTheFramesAndByMilliseconds) {
  test::TempDir dir;
  std::vector<int16_t> ramp(250'000);
  // The wrap at 30,000 keeps values within 16 bits and non-negative.
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i % 30000);
  test::WriteWav(dir / "ramp.wav", 44100, 1, ramp);
  auto stream = CreateSndStream(dir / "ramp.wav", Environment());
  ASSERT_TRUE(stream->OpenStream(dir / "ramp.wav"));
  // 250,000 / 44,100 is 5.67 s, reported as whole seconds in milliseconds.
  EXPECT_EQ(stream->GetTotalTime(), 5000);
  struct Case {
    int64_t value;
    int mode;
    int64_t frame;
  };
  // Mode 101 takes percent, limited to 0..99: 150 lands on 99 % of 250,000 = 247,500. Mode 102
  // takes milliseconds: 1001 x 44.1 = 44,144.1, cut to 44,144. An unknown mode goes to the start.
  for (const Case c : {Case{50, 101, 125'000}, Case{150, 101, 247'500}, Case{-3, 101, 0}, Case{1000, 102, 44'100},
                       Case{1001, 102, 44'144}, Case{77, 7, 0}}) {
    EXPECT_EQ(stream->Seek(c.value, c.mode), c.frame) << c.value << " " << c.mode;
    // The ramp holds no negative value, so -1 cannot pass for a sample that was read.
    int16_t sample = -1;
    ASSERT_EQ(stream->Read(reinterpret_cast<uint8_t*>(&sample), 2), 2u);
    EXPECT_EQ(sample, ramp[static_cast<std::size_t>(c.frame)]);
  }
}

}  // namespace
}  // namespace quaverly::streams
