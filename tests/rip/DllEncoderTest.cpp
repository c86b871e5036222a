/*
 * Runs the encoder that loads its codec from a shared library, mostly with LAME, from its settings
 * to a finished MP3. A helper opens a stream, feeds a generated tone and closes it; the resulting
 * file is then read back with mutagen, ffprobe or ffmpeg, so the encoder is not checked against
 * itself. The rest covers the failure paths: a library that cannot be loaded, a target that cannot
 * be created, and a stream abandoned before its end.
 */
#include "rip/DllEncoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "EncoderTestSupport.h"
#include "tags/ID3Tag.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/WavFixture.h"

namespace quaverly::rip {
namespace {

using quaverly::test::TempDir;

// Version, rate, channels, length, CRC flag, bit-rate mode and bit rate, as mutagen reads them.
constexpr const char* kMp3Info =
    "import sys, mutagen.mp3\n"
    "i = mutagen.mp3.MP3(sys.argv[1]).info\n"
    "print(i.version, i.sample_rate, i.channels, round(i.length, 3), i.protected, i.bitrate_mode, i.bitrate)\n";

struct Mp3Info {
  double version = 0;
  int rate = 0, channels = 0;
  double length = 0;
  bool crc = false;
  std::string mode;
  int bitRate = 0;
};

// Splits the printed line at white space, in the order the script prints it. The CRC flag is read
// as text because Python prints True or False, which a bool extraction would reject.
Mp3Info ReadMp3Info(const std::filesystem::path& path) {
  std::istringstream in(test::RunPython(kMp3Info, {path.string()}));
  Mp3Info info;
  std::string crc;
  in >> info.version >> info.rate >> info.channels >> info.length >> crc >> info.mode >> info.bitRate;
  info.crc = crc == "True";
  return info;
}

TEST(DllEncoder, NameCarriesTheModuleVersion) {
  test::EncoderUnderTest lame(0);
  ASSERT_TRUE(lame.encoder);
  // rfind with position 0 tries only the start of the string, so this is a prefix test; the engine
  // version after it may vary.
  EXPECT_EQ(lame.encoder->name.rfind("Lame MP3 Encoder (版本 1.32, 引擎 ", 0), 0u) << lame.encoder->name;
  EXPECT_EQ(lame.encoder->name.find("不可用"), std::string::npos);
  // Encoders whose library cannot be loaded are still constructed and say so in their name.
  for (int type : {3, 4}) {
    test::EncoderUnderTest missing(type);
    ASSERT_TRUE(missing.encoder);
    EXPECT_NE(missing.encoder->name.find(" (不可用)"), std::string::npos) << missing.encoder->name;
  }
}

TEST(DllEncoder, MissingModuleFailsInitWithItsPath) {
  TempDir empty;
  // An empty program folder takes the library away without touching the real one.
  test::EncoderUnderTest lame(0, "", empty.path());
  // Two spaces are right: the table's name ends in one and the suffix begins with another.
  EXPECT_EQ(lame.encoder->name, "Lame MP3 Encoder  (不可用)");
  EncoderTrack track;
  track.outputFolder = empty.path();
  track.baseName = "track";
  const Result init = lame.encoder->InitEncoder(track);
  ASSERT_FALSE(init);
  // Only the part up to the line break is fixed; what follows is left open.
  EXPECT_EQ(init.text().rfind("无法载入编码器: " + (empty.path() / "lame_enc.so").string() + "\n", 0), 0u)
      << init.text();
}

TEST(DllEncoder, CrcAndAverageBitRateFromTheSettings) {
  TempDir dir;
  // The setting packs two values: the low word 1 turns the CRC on, and the high word 5 selects
  // average bit rate with its header. nUser1 is in kbit/s, so 160 becomes 160,000 in the
  // configuration.
  test::EncoderUnderTest lame(0, "[EncoderSetting_00]\nbCRC=327681\nnUser1=160\n");  // 0x00050001
  ASSERT_EQ(lame.encoder->bCRC, 0x00050001);
  // The cast relies on type 0 being built as a CDLLEncoder. The configuration can be examined
  // before any stream is open.
  const LameConfig config = static_cast<CDLLEncoder&>(*lame.encoder).BuildConfig(44100);
  EXPECT_EQ(config.bCRC, 1);
  EXPECT_EQ(config.bEnableVBR, 1);
  EXPECT_EQ(config.nVbrMethod, VBR_METHOD_ABR);
  EXPECT_EQ(config.dwVbrAbr_bps, 160000u);

  ASSERT_EQ(test::EncodeAll(*lame.encoder, dir.path() / "abr", 44100, 2, quaverly::test::MakeTone(44100, 2, 44100 * 3)), "");
  const Mp3Info info = ReadMp3Info(dir.path() / "abr.mp3");
  EXPECT_TRUE(info.crc);
  EXPECT_EQ(info.mode, "BitrateMode.ABR");
  // Average bit rate only aims at its target, so 10 percent either way is accepted.
  EXPECT_NEAR(info.bitRate, 160000, 16000);
  // An MP3 frame at 44100 Hz lasts about 26 ms, so the tolerance is a little over two frames.
  EXPECT_NEAR(info.length, 3.0, 0.06);
}

TEST(DllEncoder, VersionOneWritesMpeg2AtHalfTheRate) {
  TempDir dir;
  // nVersion=1 asks for MPEG-2, which has no 44100 Hz; the input is brought down to 22050 Hz and
  // must keep its length of 4 s.
  test::EncoderUnderTest lame(0, "[EncoderSetting_00]\nnVersion=1\nnMode=1\nnBitRate=64\n");
  ASSERT_EQ(test::EncodeAll(*lame.encoder, dir.path() / "half", 44100, 2, quaverly::test::MakeTone(44100, 2, 44100 * 4)), "");
  const Mp3Info info = ReadMp3Info(dir.path() / "half.mp3");
  EXPECT_EQ(info.version, 2);
  EXPECT_EQ(info.rate, 22050);
  EXPECT_EQ(info.channels, 2);
  EXPECT_NEAR(info.length, 4.0, 0.1);
}

// Mean absolute level of one channel of a decoded stereo file.
double ChannelLevel(const std::filesystem::path& mp3, const std::filesystem::path& wav, int channel) {
  // The -y switch lets the second call overwrite the wave file the first one decoded.
  quaverly::test::RunProgram({"ffmpeg", "-v", "error", "-y", "-i", mp3.string(), wav.string()});
  const quaverly::test::WavContent decoded = quaverly::test::ReadWav(wav.string());
  double sum = 0;
  std::size_t frames = 0;
  // Samples are interleaved, so starting at the channel number and stepping by 2 stays in that
  // channel.
  for (std::size_t i = static_cast<std::size_t>(channel); i < decoded.items.size(); i += 2, ++frames) {
    sum += std::abs(decoded.items[i]);
  }
  // Returns -1 when nothing was decoded; the test's lower limit on the left channel catches that.
  return frames ? sum / static_cast<double>(frames) : -1;
}

TEST(DllEncoder, RateHalvingKeepsLeftAndRightApart) {
  TempDir dir;
  // A loud left channel over a silent right one.
  std::vector<int16_t> samples = quaverly::test::MakeTone(44100, 2, 44100 * 2, 0.8);
  // Odd positions are the right channel. Halving that averaged adjacent samples instead of whole
  // frames would mix the tone into it.
  for (std::size_t i = 1; i < samples.size(); i += 2) samples[i] = 0;
  test::EncoderUnderTest lame(0, "[EncoderSetting_00]\nnVersion=1\nnMode=0\nnBitRate=96\n");
  ASSERT_EQ(test::EncodeAll(*lame.encoder, dir.path() / "apart", 44100, 2, samples), "");
  const double left = ChannelLevel(dir.path() / "apart.mp3", dir.path() / "apart.wav", 0);
  const double right = ChannelLevel(dir.path() / "apart.mp3", dir.path() / "apart.wav", 1);
  EXPECT_GT(left, 10000);
  // Not zero, because lossy coding may leave a little noise in the silent channel.
  EXPECT_LT(right, 200);
}

TEST(DllEncoder, MonoModeDownmixesWithADoubledBlock) {
  TempDir dir;
  test::EncoderUnderTest mono(0, "[EncoderSetting_00]\nnMode=3\n");
  const OpenStreamResult opened = mono.encoder->OpenStream(dir.path() / "probe", 44100, 1);
  ASSERT_TRUE(opened.ok()) << opened.status.text();
  const std::size_t libraryBlock = mono.encoder->inputBlockSize;  // mono input: the library's own count
  // Ends the probing stream so the same encoder can be opened again below.
  mono.encoder->AbandonStream();

  ASSERT_EQ(test::EncodeAll(*mono.encoder, dir.path() / "mono", 44100, 2, quaverly::test::MakeTone(44100, 2, 44100)), "");
  EXPECT_TRUE(mono.encoder->downmix);
  // Each mono sample uses up a left and a right one, so a block must take in twice as many to fill
  // the library's own block.
  EXPECT_EQ(mono.encoder->inputBlockSize, 2 * libraryBlock);
  const Mp3Info info = ReadMp3Info(dir.path() / "mono.mp3");
  EXPECT_EQ(info.channels, 1);
  EXPECT_NEAR(info.length, 1.0, 0.06);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "probe.mp3"));
}

TEST(DllEncoder, ReservedTagRoomIsFilledByTheTagAndTheFilePlays) {
  TempDir dir;
  test::EncoderUnderTest lame(0, "[EncoderSetting_00]\nbCRC=327680\nnUser1=128\n");  // ABR with a VBR header
  // Must be set before the stream is opened, since the room lies in front of the audio.
  lame.encoder->tagReservation = 2048;
  ASSERT_EQ(test::EncodeAll(*lame.encoder, dir.path() / "tagged", 44100, 2, quaverly::test::MakeTone(44100, 2, 44100 * 5)),
            "");
  const auto mp3 = dir.path() / "tagged.mp3";
  // The tag size is stored 7 bits to a byte: 0x0F and 0x76 give 15 * 128 + 118 = 2038, the
  // reserved 2048 less the 10-byte header. The explicit length keeps the zero bytes in the
  // expected string.
  EXPECT_EQ(quaverly::test::ReadTextFile(mp3).substr(0, 10), std::string("ID3\x03\x00\x00\x00\x00\x0F\x76", 10));
  CID3Tag tag(mp3);
  tag.writeId3v2 = true;
  tag.title = "Track";
  tag.artist = "Artist";
  ASSERT_TRUE(tag.SaveTag_v2());
  const std::string probed = test::Probe(mp3, "format=duration:format_tags=title");
  EXPECT_NE(probed.find("TAG:title=Track"), std::string::npos) << probed;
  // Skips the 9 characters of "duration="; the number parser stops at the line end.
  const std::string duration = probed.substr(probed.find("duration=") + 9);
  EXPECT_NEAR(std::stod(duration), 5.0, 0.06);
}

TEST(DllEncoder, TargetFailuresLeaveNothingBehind) {
  TempDir dir;
  test::EncoderUnderTest lame(0);
  // No such folder: 2 with the path.
  OpenStreamResult opened = lame.encoder->OpenStream(dir.path() / "missing" / "t", 44100, 2);
  EXPECT_EQ(opened.code, 2);
  EXPECT_EQ(opened.status.text(), "无法打开/创建文件: " + (dir.path() / "missing" / "t.mp3").string());

  // An existing target stays as it was unless replacing was chosen.
  quaverly::test::WriteTextFile(dir.path() / "old.mp3", "keep me");
  opened = lame.encoder->OpenStream(dir.path() / "old", 44100, 2);
  EXPECT_EQ(opened.code, 2);
  EXPECT_EQ(quaverly::test::ReadTextFile(dir.path() / "old.mp3"), "keep me");

  // A stream given up half-way removes its temporary file.
  opened = lame.encoder->OpenStream(dir.path() / "dropped", 44100, 2);
  ASSERT_TRUE(opened.ok());
  // The block size is valid only once the stream is open, so the buffer is made after that.
  std::vector<int16_t> block(lame.encoder->inputBlockSize, 1000);
  ASSERT_TRUE(lame.encoder->EncodeBlock(block.data(), block.size()));
  lame.encoder->AbandonStream();
  // Counts the folder's entries, so a leftover temporary file under any name would be noticed.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // old.mp3 only
}

}  // namespace
}  // namespace quaverly::rip
