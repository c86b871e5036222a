/*
 * Tests the LibSnd module through its handle class, with the real module loaded from the program
 * directory. Files made by sox check what opening for reading reports, and a file written by the
 * module is read back both by the test's own WAV reader and by the module itself. Raw input and
 * refused format values cover the cases where the caller's record decides the outcome.
 */
#include "libsnd/LibSndModule.h"

#include <gtest/gtest.h>

#include "support/Process.h"
#include "support/TempDir.h"
#include "support/WavFixture.h"

namespace quaverly {
namespace {

using test::TempDir;

// A failed load is recorded as a test failure and gives nullptr, because a function that returns a
// value cannot use the ASSERT macros.
std::shared_ptr<const LibSndModule> Module() {
  auto module = LibSndModule::Load(test::ProgramDir());
  EXPECT_TRUE(module) << module.text();
  return module ? module.value() : nullptr;
}

TEST(LibSnd, MissingModuleNamesItsPath) {
  TempDir empty;
  const auto module = LibSndModule::Load(empty.path());
  ASSERT_FALSE(module);
  EXPECT_NE(module.text().find((empty.path() / "LibSnd.so").string()), std::string::npos);
}

TEST(LibSnd, ReadOpenFillsTheRecordInTheInterfacesValues) {
  TempDir dir;
  struct Case {
    std::vector<std::string> soxFormat;
    const char* extension;
    uint32_t format, bits;
  };
  // Bits are those of the stored encoding, not of the decoded samples: 8 for the two companded
  // formats and 4 for ADPCM.
  const Case cases[] = {
      {{"-b", "16", "-e", "signed-integer"}, "wav", SND_FORMAT_WAV | SND_ENCODING_PCM, 16},
      {{"-b", "24", "-e", "signed-integer"}, "aiff", SND_FORMAT_AIFF | SND_ENCODING_PCM, 24},
      {{"-e", "u-law"}, "wav", SND_FORMAT_WAV | SND_ENCODING_ULAW, 8},
      {{"-e", "a-law"}, "au", SND_FORMAT_AU | SND_ENCODING_ALAW, 8},
      {{"-e", "ima-adpcm"}, "wav", SND_FORMAT_WAV | SND_ENCODING_IMA_ADPCM, 4},
      {{"-e", "ms-adpcm"}, "wav", SND_FORMAT_WAV | SND_ENCODING_MS_ADPCM, 4},
  };
  const auto module = Module();
  int n = 0;
  for (const Case& c : cases) {
    const auto path = dir.path() / ("in" + std::to_string(n++) + "." + c.extension);
    std::vector<std::string> argv = {"sox", "-n", "-r", "22050", "-c", "2"};
    argv.insert(argv.end(), c.soxFormat.begin(), c.soxFormat.end());
    // One second at 22050 Hz, hence about 22050 frames below.
    argv.insert(argv.end(), {path.string(), "synth", "1", "sine", "300"});
    ASSERT_EQ(test::RunProgram(argv).exitCode, 0) << path;
    // Zeroed before the open, so the values checked below must come from the module.
    SndInfo info{};
    auto file = SndFileHandle::OpenRead(module, path, info);
    ASSERT_TRUE(file) << path;
    EXPECT_EQ(info.format, c.format) << path;
    EXPECT_EQ(info.bitsPerSample, c.bits) << path;
    EXPECT_EQ(info.sampleRate, 22050u);
    EXPECT_EQ(info.channels, 2u);
    EXPECT_NEAR(info.frames, 22050, 1100) << path;  // ADPCM rounds to whole blocks
    EXPECT_EQ(info.seekable, 1u);
    EXPECT_TRUE(file->Close());
  }
}

TEST(LibSnd, ItemCountsNeedNotBeWholeFrames) {
  TempDir dir;
  const auto module = Module();
  const std::vector<int16_t> items = test::MakeTone(44100, 2, 1001);
  SndInfo info{};
  info.sampleRate = 44100;
  info.channels = 2;
  info.bitsPerSample = 16;
  info.format = SND_FORMAT_WAV | SND_ENCODING_PCM;
  const auto path = dir.path() / "odd.wav";
  {
    auto file = SndFileHandle::OpenWrite(module, path, info);
    ASSERT_TRUE(file);
    std::size_t at = 0;
    // The steps add up to 2002 items, which is 1001 stereo frames. The first one ends in the
    // middle of a frame, and the step of 0 checks that an empty write succeeds.
    for (const std::size_t step : {3u, 1u, 0u, 7u, 1000u, 991u}) {
      ASSERT_TRUE(file->Write(items.data() + at, static_cast<int64_t>(step)));
      at += step;
    }
    ASSERT_EQ(at, items.size());
    // The file has to be closed before it is read back below.
    ASSERT_TRUE(file->Close());
  }
  EXPECT_EQ(test::ReadWav(path.string()).items, items);

  SndInfo readInfo{};
  auto file = SndFileHandle::OpenRead(module, path, readInfo);
  ASSERT_TRUE(file);
  EXPECT_EQ(readInfo.frames, 1001u);
  std::vector<int16_t> back;
  int16_t buffer[333];
  // 333 is odd, so with two channels the first read stops halfway through a frame; the next one
  // must go on from that item. A result of 0 or less ends the loop.
  for (int64_t got; (got = file->Read(buffer, 333)) > 0;) back.insert(back.end(), buffer, buffer + got);
  EXPECT_EQ(back, items);
  EXPECT_EQ(file->Seek(10, SND_SEEK_SET), 10);
  ASSERT_EQ(file->Read(buffer, 1), 1);
  // Seek counts frames while Read counts items: frame 10 of a stereo file starts at item 20.
  EXPECT_EQ(buffer[0], items[20]);
  // One frame before the end of 1001 is frame 1000.
  EXPECT_EQ(file->Seek(-1, SND_SEEK_END), 1000);
}

TEST(LibSnd, RawFilesTakeTheirLayoutFromTheCaller) {
  TempDir dir;
  const auto module = Module();
  const auto path = dir.path() / "be.raw";
  // Two big-endian samples: bytes 01 02 make 0x0102, and FF FE make -2.
  test::WriteTextFile(path, std::string("\x01\x02\xFF\xFE", 4));
  SndInfo info{};
  info.sampleRate = 8000;
  info.channels = 1;
  info.format = SND_FORMAT_RAW_BE16;
  auto file = SndFileHandle::OpenRead(module, path, info);
  ASSERT_TRUE(file);
  EXPECT_EQ(info.format, SND_FORMAT_RAW_BE16);
  EXPECT_EQ(info.frames, 2u);
  int16_t samples[2] = {};
  ASSERT_EQ(file->Read(samples, 2), 2);
  EXPECT_EQ(samples[0], 0x0102);
  EXPECT_EQ(samples[1], -2);
}

TEST(LibSnd, UnnamedPairsAreRefused) {
  TempDir dir;
  const auto module = Module();
  // One pair that does not go together, a container without an encoding, and two values with bits
  // that match no named pair.
  for (const uint32_t format : {SND_FORMAT_AU | SND_ENCODING_IMA_ADPCM, SND_FORMAT_WAV, 0x90001u,
                                SND_FORMAT_WAV | 2u}) {
    SndInfo info{};
    info.sampleRate = 44100;
    info.channels = 2;
    // The other fields are the ones the 16-bit WAV test writes with, so only the format can cause
    // the refusal.
    info.bitsPerSample = 16;
    info.format = format;
    EXPECT_FALSE(SndFileHandle::OpenWrite(module, dir.path() / "x.snd", info)) << std::hex << format;
  }
}

}  // namespace
}  // namespace quaverly
