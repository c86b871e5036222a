// The lame_enc module through its six entry points: what each record field
// does to the stream, and the bounds of every call.
#include <gtest/gtest.h>
#include <lame/lame.h>

#include <functional>
#include <set>

#include "Mp3Frames.h"
#include "pipeline/FileConverter.h"
#include "pipeline/LameModule.h"
#include "pipeline/Mp3Encoding.h"
#include "support/TempDir.h"

namespace quaverly {
namespace {

class LameModuleTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests may use converter.lame
  // without checking it.
  void SetUp() override { ASSERT_TRUE(LoadLameModule(converter)); }

  // Encodes `seconds` of tone through the module into a file; returns its frames.
  std::vector<test::Mp3Frame> Encode(int rate, int channels, double seconds, const std::string& name = "t.mp3") {
    // The length is counted per channel: half a second at 44,100 Hz is 22,050 samples for each
    // channel.
    return Encode(rate, test::MakeTone(rate, channels, static_cast<int64_t>(rate * seconds)), name);
  }
  // Takes the whole path of a conversion. The info header is written through the path, so the file
  // is finished and closed first and read back last. The input rate in the record is overwritten
  // here, so a test cannot set it by editing dwSampleRate. The checks are EXPECT because gtest's
  // ASSERT macros need a function returning void.
  std::vector<test::Mp3Frame> Encode(int rate, const std::vector<int16_t>& items, const std::string& name) {
    const std::string path = dir / name;
    converter.lameConfig.dwSampleRate = static_cast<uint32_t>(rate);
    Mp3TargetFile out(path);
    Mp3StreamWriter writer(converter, out.get());
    EXPECT_EQ(writer.Open(), BE_ERR_SUCCESSFUL);
    EXPECT_TRUE(writer.Encode(items.data(), items.size()));
    EXPECT_TRUE(writer.Finish());
    EXPECT_TRUE(out.Close());
    WriteMp3InfoHeader(converter, path);
    return test::ReadMp3Frames(path);
  }

  test::TempDir dir;
  EncoderSettings settings;
  // Declared after `settings`, which its initialiser uses; members are initialised in order of
  // declaration.
  CFileConverter converter{test::ProgramDir(), settings};
};

// Name, rate, channels and `edit` describe the input; everything from `version` on is what each
// frame header must say. Version 25 stands for MPEG-2.5, and modes 0 to 3 are stereo, joint
// stereo, dual channel and mono.
struct HeaderCase {
  const char* name;
  int rate, channels;
  std::function<void(LameConfig&)> edit;
  int version, sampleRate, mode, bitrate;
  bool crc, copyright, priv, original;
  int emphasis;
};

// Several rows ask for what the format cannot give and expect the nearest fit. 320 kbit/s at
// 24,000 Hz becomes 160, the highest Layer III rate of MPEG-2; 150 goes up to the table entry 160;
// MPEG-2 at 44,100 Hz halves the output rate to 22,050.
TEST_F(LameModuleTest, RecordFieldsShapeEveryFrameHeader) {
  const HeaderCase cases[] = {
      {"default record", 44100, 2, [](LameConfig&) {}, 1, 44100, 1, 128, true, false, false, true, 0},
      {"stereo", 48000, 2, [](LameConfig& c) { c.nMode = 0; }, 1, 48000, 0, 128, true, false, false, true, 0},
      {"dual channel", 44100, 2, [](LameConfig& c) { c.nMode = 2; }, 1, 44100, 2, 128, true, false, false, true, 0},
      {"mono", 32000, 1, [](LameConfig& c) { c.nMode = 3; c.dwBitrate = 64; }, 1, 32000, 3, 64, true, false, false,
       true, 0},
      {"MPEG-1 asked at 22,050 Hz", 22050, 1, [](LameConfig& c) { c.nMode = 3; }, 2, 22050, 3, 128, true, false,
       false, true, 0},
      {"320 kbit/s at an MPEG-2 rate", 24000, 2, [](LameConfig& c) { c.dwBitrate = 320; }, 2, 24000, 1, 160, true,
       false, false, true, 0},
      {"MPEG-2 asked at 44,100 Hz", 44100, 2, [](LameConfig& c) { c.dwMpegVersion = MPEG2; c.dwBitrate = 96; }, 2,
       22050, 1, 96, true, false, false, true, 0},
      {"output rate", 44100, 2, [](LameConfig& c) { c.dwReSampleRate = 32000; }, 1, 32000, 1, 128, true, false,
       false, true, 0},
      {"MPEG-2.5 rate", 11025, 1, [](LameConfig& c) { c.nMode = 3; c.dwBitrate = 32; }, 25, 11025, 3, 32, true,
       false, false, true, 0},
      {"bit rate between table entries", 44100, 2, [](LameConfig& c) { c.dwBitrate = 150; }, 1, 44100, 1, 160, true,
       false, false, true, 0},
      {"flags", 44100, 2,
       [](LameConfig& c) {
         c.bCRC = 0;
         c.bCopyright = 1;
         c.bPrivate = 1;
         c.bOriginal = 0;
         c.dwEmphasis = 1;
       },
       1, 44100, 1, 128, false, true, true, false, 1},
  };
  for (const HeaderCase& k : cases) {
    SCOPED_TRACE(k.name);
    CFileConverter fresh(test::ProgramDir(), settings);
    // Each row starts from a fresh default record, so an edit does not leak into the next row.
    // Only the record is replaced; the module loaded in SetUp stays in use.
    converter.lameConfig = fresh.lameConfig;
    k.edit(converter.lameConfig);
    const auto frames = Encode(k.rate, k.channels, 0.5);
    // Half a second gives about 19 frames at 44,100 Hz (1,152 samples each) and still 9 or more at
    // 11,025 Hz (576 each). The assertion also makes frames[0] valid for the next line.
    ASSERT_GT(frames.size(), 5u);
    EXPECT_TRUE(frames[0].infoTag);
    for (const test::Mp3Frame& f : frames) {
      EXPECT_EQ(f.version, k.version);
      EXPECT_EQ(f.sampleRate, k.sampleRate);
      EXPECT_EQ(f.mode, k.mode);
      EXPECT_EQ(f.bitrate, k.bitrate);
      EXPECT_EQ(f.crc, k.crc);
      EXPECT_EQ(f.copyright, k.copyright);
      EXPECT_EQ(f.priv, k.priv);
      EXPECT_EQ(f.original, k.original);
      EXPECT_EQ(f.emphasis, k.emphasis);
    }
  }
}

TEST_F(LameModuleTest, VbrAndAbrVaryTheBitRateWithinTheirBounds) {
  LameConfig& c = converter.lameConfig;
  c.bEnableVBR = 1;
  c.nVbrMethod = VBR_METHOD_NEW;
  c.nVBRQuality = 2;
  c.dwBitrate = 64;
  c.dwMaxBitrate = 192;
  // A loud second, then a quiet one: the two need very different rates.
  auto items = test::MakeTone(44100, 2, 44100 * 2, 0.9);
  // Two seconds of stereo are 176,400 items, so the second half starts at item 88,200, exactly one
  // second in. Dividing by 256 turns a sample of 25,600 into 100.
  for (std::size_t i = items.size() / 2; i < items.size(); ++i) items[i] = static_cast<int16_t>(items[i] / 256);
  auto frames = Encode(44100, items, "vbr.mp3");
  ASSERT_GT(frames.size(), 50u);
  EXPECT_TRUE(frames[0].infoTag);
  std::set<int> rates;
  // Starts at 1 because frame 0 is the info frame and its rate says nothing about the audio. The
  // set is sorted, so its first and last elements are the lowest and highest rate used.
  for (std::size_t i = 1; i < frames.size(); ++i) rates.insert(frames[i].bitrate);
  EXPECT_GT(rates.size(), 1u);
  EXPECT_GE(*rates.begin(), 64);
  EXPECT_LE(*rates.rbegin(), 192);

  // The record is reused with VBR still switched on; only the method and its limits change. The
  // average target is given in bit/s, but the bounds and the frames' rates are in kbit/s, hence
  // 112000 here and 112 below.
  c.nVbrMethod = VBR_METHOD_ABR;
  c.dwVbrAbr_bps = 112000;
  c.dwBitrate = 32;
  c.dwMaxBitrate = 320;
  frames = Encode(44100, items, "abr.mp3");
  ASSERT_GT(frames.size(), 50u);
  double sum = 0;
  rates.clear();
  for (std::size_t i = 1; i < frames.size(); ++i) {
    sum += frames[i].bitrate;
    rates.insert(frames[i].bitrate);
  }
  EXPECT_GT(rates.size(), 1u);
  // Averages over the audio frames only, so the divisor leaves out frame 0. Any mean from 92 to
  // 132 passes.
  EXPECT_NEAR(sum / static_cast<double>(frames.size() - 1), 112, 20);
}

TEST_F(LameModuleTest, BitReservoirSwitch) {
  for (const int noRes : {1, 0}) {
    converter.lameConfig.bNoRes = noRes;
    int nonZero = 0;
    // A non-zero mainDataBegin means that a frame's data starts in the frames before it, which is
    // the bit reservoir at work. With the reservoir off no frame may do so; with it on at least
    // one must.
    for (const auto& f : Encode(44100, 2, 1.0)) nonZero += f.mainDataBegin != 0;
    if (noRes)
      EXPECT_EQ(nonZero, 0);
    else
      EXPECT_GT(nonZero, 0);
  }
}

TEST_F(LameModuleTest, WithoutTheHeaderFlagNoHeaderFrame) {
  // Encode still calls WriteMp3InfoHeader afterwards, so this also covers that step: it must not
  // turn the first audio frame into a header.
  converter.lameConfig.bWriteVBRHeader = 0;
  const auto frames = Encode(44100, 2, 0.5);
  ASSERT_FALSE(frames.empty());
  EXPECT_FALSE(frames[0].infoTag);
}

TEST_F(LameModuleTest, CallsStayWithinTheAnnouncedSizes) {
  const LameModule& m = *converter.lame;
  uint32_t chunk = 0, outSize = 0;
  HBE_STREAM stream = 0;
  ASSERT_EQ(m.initStream(&converter.lameConfig, &chunk, &outSize, &stream), BE_ERR_SUCCESSFUL);
  // The size counts 16-bit items, not bytes: 1,152 samples for each of two channels.
  EXPECT_EQ(chunk, 2304u);  // one MPEG-1 frame of stereo
  // Two items longer than a chunk, so the oversized call below still points at memory the test
  // owns.
  std::vector<int16_t> items(chunk + 2);
  std::vector<uint8_t> out(outSize);
  uint32_t produced = 0;
  EXPECT_NE(m.encodeChunk(stream, chunk + 2, items.data(), out.data(), &produced), BE_ERR_SUCCESSFUL);
  EXPECT_NE(m.encodeChunk(stream, 3, items.data(), out.data(), &produced), BE_ERR_SUCCESSFUL);  // half a frame
  // A handle that was never given out. The three refused calls must not harm the open stream,
  // which goes on to encode 50 chunks.
  EXPECT_EQ(m.encodeChunk(stream + 1, chunk, items.data(), out.data(), &produced), BE_ERR_INVALID_HANDLE);
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(m.encodeChunk(stream, chunk, items.data(), out.data(), &produced), BE_ERR_SUCCESSFUL);
    EXPECT_LE(produced, outSize);
  }
  // Flushes what the encoder still holds into the same buffer, so the announced output size has to
  // cover this call as well.
  ASSERT_EQ(m.deinitStream(stream, out.data(), &produced), BE_ERR_SUCCESSFUL);
  EXPECT_LE(produced, outSize);
  EXPECT_EQ(m.closeStream(stream), BE_ERR_SUCCESSFUL);
  // Closing ends the handle's life, so a second close is reported as an unknown handle.
  EXPECT_EQ(m.closeStream(stream), BE_ERR_INVALID_HANDLE);
}

// Each row spoils one field in a copy of the default record. That record opens a stream in the
// test above, so a refusal here comes from the changed field alone.
TEST_F(LameModuleTest, UnusableRecordsAreRefused) {
  const std::pair<const char*, std::function<void(LameConfig&)>> cases[] = {
      {"kind", [](LameConfig& c) { c.dwConfig = 0; }},
      {"size", [](LameConfig& c) { c.dwStructSize = 100; }},
      {"channel mode", [](LameConfig& c) { c.nMode = 4; }},
      {"input rate", [](LameConfig& c) { c.dwSampleRate = 0; }},
      {"emphasis", [](LameConfig& c) { c.dwEmphasis = 2; }},
      {"VBR method", [](LameConfig& c) { c.bEnableVBR = 1; c.nVbrMethod = 9; }},
  };
  for (const auto& [name, edit] : cases) {
    LameConfig config = converter.lameConfig;
    edit(config);
    uint32_t chunk = 0, outSize = 0;
    HBE_STREAM stream = 0;
    EXPECT_NE(converter.lame->initStream(&config, &chunk, &outSize, &stream), BE_ERR_SUCCESSFUL) << name;
  }
}

TEST_F(LameModuleTest, VersionRecordCarriesTheEncodersVersion) {
  lame_version_t lame{};
  // The expected numbers are asked of the LAME library at run time, so a library update needs no
  // change here.
  get_lame_version_numerical(&lame);
  const LameVersion& v = converter.lame->versionInfo;
  EXPECT_EQ(v.byMajorVersion, lame.major);
  EXPECT_EQ(v.byMinorVersion, lame.minor);
  EXPECT_GE(v.wYear, 2024);
  EXPECT_GE(v.byMonth, 1);
  EXPECT_NE(std::string(v.zHomepage).find("lame"), std::string::npos);
}

}  // namespace
}  // namespace quaverly
