/*
 * Tests the Vorbis module through its raw encoder and decoder entry points. Files are encoded from
 * generated tones or noise into a temporary directory, then checked either by the module's own
 * decoder or by libvorbisfile. The first way shows what the module reports about tags, position
 * and buffer sizes; the second shows what really stands in the stream's header. Encoder streams
 * and decoder records both follow open, transfer, close, and the tests also cover refused
 * configurations, corrected bit rates and chained files.
 */
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "OggTestFiles.h"
#include "pipeline/OggCodec.h"
#include "support/TempDir.h"
#include "support/WavFixture.h"

namespace quaverly {
namespace {

// Loads the module afresh for each test and gives it an own temporary directory. A failed load
// ends the test in SetUp, so the test bodies use vorbis_ without checking it.
class VorbisModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vorbis_ = VorbisModule::Load(test::ProgramDir());
    ASSERT_NE(vorbis_, nullptr) << "Vorbis.so not built into " << test::ProgramDir();
  }

  // Decodes a whole file through the module; frames per link are not
  // separated, so the result is the interleaved PCM as one block.
  struct Decoded {
    VorbisDecoderRecord record{};
    std::vector<int16_t> items;
    std::vector<std::array<std::string, 4>> comments;  // artist, album, title, description; "-" for none
  };
  // Runs one complete decoder pass: open, copy the comment list, read blocks until the
  // end-of-stream code, close. The same record must go to all three calls, since it is what
  // identifies the open decoder.
  Decoded Decode(const std::string& path) {
    Decoded d;
    alignas(8) VorbisDecoderRecord record{};
    record.dwConfig = VB_CONFIG_DECODER;
    const VorbisCommentList* list = nullptr;
    EXPECT_EQ(vorbis_->decOpen(&record, &list, path.c_str()), 0u);
    EXPECT_NE(list, nullptr);
    const uint32_t stride = list->dwStride, count = list->dwCount;
    EXPECT_EQ(stride, sizeof(VorbisCommentEntry));
    // The texts are copied into strings while the decoder is still open, so the result does not
    // depend on the list after decClose. The "-" keeps a null pointer apart from an empty text.
    for (uint32_t i = 0; i < count; ++i) {
      const VorbisCommentEntry* e = vbCommentEntry(list, i);
      const char* texts[4] = {e->artist, e->album, e->title, e->description};
      std::array<std::string, 4> row;
      for (int t = 0; t < 4; ++t) row[t] = texts[t] ? texts[t] : "-";
      d.comments.push_back(row);
    }
    const uint32_t size = record.dwBufferSize;
    EXPECT_GT(size, 0u);
    EXPECT_LE(size, 40960u);
    std::vector<uint8_t> block(size);
    uint32_t bytes = 0;
    // The announced size bounds every block. The count is in bytes, so half of it gives the 16-bit
    // items to append.
    while (vorbis_->decRead(&record, block.data(), &bytes) != VB_DEC_END_OF_STREAM) {
      EXPECT_LE(bytes, size);
      const auto* items = reinterpret_cast<const int16_t*>(block.data());
      d.items.insert(d.items.end(), items, items + bytes / 2);
    }
    // Copied after the last read and before the close, so that dwPositionMs shows where decoding
    // ended.
    d.record = record;
    EXPECT_EQ(vorbis_->decClose(&record), 0u);
    return d;
  }

  test::TempDir dir_;
  std::shared_ptr<const VorbisModule> vorbis_;
};

TEST_F(VorbisModuleTest, RoundTripKeepsLengthFormatAndTags) {
  const int64_t frames = 100000;
  const auto tone = test::MakeTone(44100, 2, frames);
  const VorbisTagRecord tags = MakeOggTagRecord("Artist Ä", "专辑", "Title", "A comment");
  ASSERT_TRUE(test::EncodeWithModule(*vorbis_, test::MakeOggConfig(2, 44100, 32000, 128000, 128000), tags, tone,
                                     dir_ / "a.ogg"));

  // Vorbis packs frames into blocks, yet the decoded length must match the input to the item,
  // without padding at the end.
  const Decoded d = Decode(dir_ / "a.ogg");
  EXPECT_EQ(d.items.size(), tone.size());
  EXPECT_EQ(d.record.dwSampleRate, 44100u);
  EXPECT_EQ(d.record.dwChannels, 2u);
  EXPECT_EQ(d.record.dwNomBitrate, 128000u);
  // 100,000 frames at 44,100 Hz last 2267.57 ms; the tolerance allows for rounding to whole
  // milliseconds.
  EXPECT_NEAR(d.record.dwTotalMs, 2267.6, 1.0);
  EXPECT_EQ(d.record.dwPositionMs, d.record.dwTotalMs);
  // A stereo frame of 16-bit items takes 4 bytes, so a full block never splits a frame.
  EXPECT_EQ(d.record.dwBufferSize % 4, 0u);
  ASSERT_EQ(d.comments.size(), 1u);
  EXPECT_EQ(d.comments[0], (std::array<std::string, 4>{"Artist Ä", "专辑", "Title", "A comment"}));

  // Lossy, but the same signal: the error stays far below the tone.
  double signal = 0, error = 0;
  for (std::size_t i = 0; i < tone.size(); ++i) {
    signal += double(tone[i]) * tone[i];
    error += double(tone[i] - d.items[i]) * (tone[i] - d.items[i]);
  }
  // 20 dB means that the error carries less than a hundredth of the signal's energy. A shift by
  // some frames or swapped channels could keep the length right and still fail here.
  EXPECT_GT(10 * std::log10(signal / error), 20.0);
}

// Noise at full scale is the worst case for the announced buffer size; every
// accepted configuration must still give a stream of the exact length.
TEST_F(VorbisModuleTest, RateModesAcceptedOrCorrectedNeverOverrun) {
  struct Case {
    const char* name;
    uint32_t channels, rate, min, nominal, max;
    bool opens;
    long lower, nominal_, upper;  // header rates; 0: not checked
  };
  // Crossed limits are pulled to the nominal rate: a minimum of 160000 over a nominal 128000
  // becomes 128000, and a maximum of 96000 under 192000 becomes 192000. A minimum of 0 shows up in
  // the header as -1, meaning unset. Rates out of the encoder's range must still open, but the
  // rate chosen instead is not fixed here. Only an unusable channel count or sample rate is
  // refused.
  const Case cases[] = {
      {"as asked", 2, 44100, 32000, 128000, 128000, true, 32000, 128000, 128000},
      {"minimum above nominal", 2, 44100, 160000, 128000, 128000, true, 128000, 128000, 128000},
      {"maximum below nominal", 2, 48000, 0, 192000, 96000, true, -1, 192000, 192000},
      {"below the encoder's range", 2, 44100, 32000, 32000, 32000, true, 0, 0, 0},
      {"above the range of a low rate", 1, 8000, 64000, 320000, 320000, true, 0, 0, 0},
      {"three channels", 3, 44100, 0, 256000, 0, true, 0, 0, 0},
      {"no rates", 2, 22050, 0, 0, 0, true, 0, 0, 0},
      {"no channels", 0, 44100, 32000, 128000, 128000, false, 0, 0, 0},
      {"256 channels", 256, 44100, 32000, 128000, 128000, false, 0, 0, 0},
      {"no sample rate", 2, 0, 32000, 128000, 128000, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // All cases share one loop and one file name, so the trace is what tells which case failed.
    SCOPED_TRACE(c.name);
    const int64_t frames = c.rate;  // one second
    const auto noise = test::MakeNoise(static_cast<int>(c.channels), frames);
    const std::string path = dir_ / "noise.ogg";
    const bool opened = test::EncodeWithModule(*vorbis_, test::MakeOggConfig(c.channels, c.rate, c.min, c.nominal, c.max),
                                               MakeOggTagRecord(), noise, path, 12000);
    ASSERT_EQ(opened, c.opens);
    // A refused case has written no file of its own; reading on would pick up noise.ogg from an
    // earlier case.
    if (!opened) continue;
    const test::OggFacts facts = test::ReadOggFacts(path);
    ASSERT_TRUE(facts.ok);
    EXPECT_EQ(facts.frames, frames);
    EXPECT_EQ(facts.channels, static_cast<int>(c.channels));
    EXPECT_EQ(facts.rate, static_cast<long>(c.rate));
    if (c.nominal_) {
      EXPECT_EQ(facts.lower, c.lower);
      EXPECT_EQ(facts.nominal, c.nominal_);
      EXPECT_EQ(facts.upper, c.upper);
    }
  }
}

// Quality mode: the header's nominal rate rises with the quality and no
// limits are set; a kind the module does not know is refused.
TEST_F(VorbisModuleTest, QualityKindFollowsTheQuality) {
  const auto tone = test::MakeTone(44100, 2, 44100);
  long previous = 0;
  // Tenths of a quality step, so -10 to 100 stands for -1.0 to 10.0, the full range of libvorbis.
  // The order must stay ascending because each nominal rate is compared with the one before.
  for (int tenths : {-10, 0, 30, 60, 100}) {
    SCOPED_TRACE(tenths);
    // The bit rates are filled in on purpose: in quality mode they must not reach the header as
    // limits.
    VorbisEncoderConfig config = test::MakeOggConfig(2, 44100, 32000, 128000, 128000);
    config.dwConfig = VB_CONFIG_QUALITY;
    config.nQualityTenths = tenths;
    const std::string path = dir_ / "q.ogg";
    ASSERT_TRUE(test::EncodeWithModule(*vorbis_, config, MakeOggTagRecord(), tone, path));
    const test::OggFacts facts = test::ReadOggFacts(path);
    ASSERT_TRUE(facts.ok);
    EXPECT_EQ(facts.frames, 44100);
    EXPECT_GT(facts.nominal, previous);
    EXPECT_LE(facts.upper, 0) << "no managed limits";
    EXPECT_LE(facts.lower, 0);
    previous = facts.nominal;
  }
  VorbisEncoderConfig unknown = test::MakeOggConfig(2, 44100, 32000, 128000, 128000);
  unknown.dwConfig = 7;
  EXPECT_FALSE(test::EncodeWithModule(*vorbis_, unknown, MakeOggTagRecord(), tone, dir_ / "x.ogg"));
}

// Switches on the debug setting in a private configuration directory, opens the encoder with a
// minimum above the nominal rate and looks for the correction in the log. The environment variable
// and the working directory belong to the whole process, so both are changed only around the one
// call under test.
TEST_F(VorbisModuleTest, CorrectedRatesAreLogged) {
  const std::filesystem::path config = dir_.path() / "config";
  std::filesystem::create_directories(config / "Ondrel/Brondel");
  test::WriteTextFile(config / "Ondrel/Brondel/Brondel.ini", "[Debug]\nDebugEncoder=1\n");
  const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
  // Copied at once, because the pointer from getenv may no longer be valid after setenv.
  const std::string saved = oldConfig ? oldConfig : "";
  const std::filesystem::path oldDir = std::filesystem::current_path();
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  // The log is looked for in this directory afterwards, so the change must come before encOpen.
  std::filesystem::current_path(dir_.path());

  uint32_t chunk = 0, size = 0;
  HVB_STREAM stream = 0;
  const VorbisEncoderConfig crossed = test::MakeOggConfig(2, 44100, 160000, 128000, 128000);
  const VorbisTagRecord tags = MakeOggTagRecord();
  const uint32_t result = vorbis_->encOpen(&crossed, &tags, &chunk, &size, &stream);

  // Restored before the first assertion on the result: a failed ASSERT returns at once and would
  // leave later tests with the changed directory and environment.
  std::filesystem::current_path(oldDir);
  if (oldConfig) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
  ASSERT_EQ(result, 0u);
  uint32_t produced = 0;
  EXPECT_EQ(vorbis_->encClose(stream, nullptr, &produced), 1u);  // released without its pages

  const std::string log = test::ReadTextFile(dir_.path() / "CDRipDllLog.txt");
  EXPECT_NE(log.find("minimum 160000 above nominal 128000"), std::string::npos) << log;
}

TEST_F(VorbisModuleTest, IncompleteFramesWaitForTheNextCall) {
  // 12,001 items of three channels leave one item over after each call.
  const int64_t frames = 40001;
  // 40,001 frames make 120,003 items. The first call ends one item into a frame and the second two
  // items in, so leftovers must be carried over and joined with the next call's items; a dropped
  // one would shorten the stream and shift the channels.
  const auto tone = test::MakeTone(32000, 3, frames);
  ASSERT_TRUE(test::EncodeWithModule(*vorbis_, test::MakeOggConfig(3, 32000, 0, 160000, 0), MakeOggTagRecord(), tone,
                                     dir_ / "three.ogg", 12001));
  EXPECT_EQ(Decode(dir_ / "three.ogg").items.size(), tone.size());
}

// Joins three complete Ogg files byte by byte, which forms a valid chained stream. The comment
// list must cover all three links as soon as the file is open, although decoding stops before the
// third.
TEST_F(VorbisModuleTest, ChainedFileListsOneEntryPerCommentBlockAndStopsAtAFormatChange) {
  const auto stereo = test::MakeTone(44100, 2, 30000);
  const auto mono = test::MakeTone(44100, 1, 20000);
  const auto config = test::MakeOggConfig(2, 44100, 0, 128000, 0);
  ASSERT_TRUE(test::EncodeWithModule(*vorbis_, config, MakeOggTagRecord("A", "B", "T1", "C"), stereo, dir_ / "1.ogg"));
  ASSERT_TRUE(test::EncodeWithModule(*vorbis_, config, MakeOggTagRecord(nullptr, nullptr, "T2"), stereo, dir_ / "2.ogg"));
  ASSERT_TRUE(test::EncodeWithModule(*vorbis_, test::MakeOggConfig(1, 44100, 0, 64000, 0), MakeOggTagRecord(), mono,
                                     dir_ / "3.ogg"));
  std::ofstream chained(dir_ / "chained.ogg", std::ios::binary);
  for (const char* part : {"1.ogg", "2.ogg", "3.ogg"}) chained << test::ReadTextFile(dir_.path() / part);
  // Closed here so that buffered bytes reach the file before the decoder opens it.
  chained.close();

  const Decoded d = Decode(dir_ / "chained.ogg");
  ASSERT_EQ(d.comments.size(), 3u);
  EXPECT_EQ(d.comments[0], (std::array<std::string, 4>{"A", "B", "T1", "C"}));
  EXPECT_EQ(d.comments[1], (std::array<std::string, 4>{"-", "-", "T2", "-"}));
  EXPECT_EQ(d.comments[2], (std::array<std::string, 4>{"-", "-", "-", "-"}));
  // Each stereo link holds 60,000 items, so 120,000 are expected and none of the mono link's
  // 20,000.
  EXPECT_EQ(d.items.size(), 2 * stereo.size());  // the mono link cannot follow
}

TEST_F(VorbisModuleTest, DecoderRefusesWhatItCannotRead) {
  test::WriteTextFile(dir_.path() / "text.ogg", std::string(5000, 'x'));
  // Covers unknown content, a file that does not exist and an empty path. After a failed open the
  // record must still be harmless to use: reading reports the end of the stream, which lets a read
  // loop finish, and closing reports an error.
  for (const std::string& path : {dir_ / "text.ogg", dir_ / "missing.ogg", std::string()}) {
    alignas(8) VorbisDecoderRecord record{};
    record.dwConfig = VB_CONFIG_DECODER;
    const VorbisCommentList* list = nullptr;
    EXPECT_NE(vorbis_->decOpen(&record, &list, path.c_str()), 0u) << path;
    uint8_t block[64];
    uint32_t bytes = 7;
    EXPECT_EQ(vorbis_->decRead(&record, block, &bytes), static_cast<uint32_t>(VB_DEC_END_OF_STREAM));
    EXPECT_NE(vorbis_->decClose(&record), 0u);
  }
  // A record of another kind is refused before the file is looked at.
  ASSERT_TRUE(test::EncodeWithModule(*vorbis_, test::MakeOggConfig(1, 22050, 0, 64000, 0), MakeOggTagRecord(),
                                     test::MakeTone(22050, 1, 1000), dir_ / "ok.ogg"));
  alignas(8) VorbisDecoderRecord record{};
  const VorbisCommentList* list = nullptr;
  EXPECT_NE(vorbis_->decOpen(&record, &list, (dir_ / "ok.ogg").c_str()), 0u);
}

}  // namespace
}  // namespace quaverly
