// The Ogg Vorbis, WMA and sound-file encoders, checked by independent tools.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "EncoderTestSupport.h"
#include "libsnd/LibSndApi.h"
#include "rip/WavOutputEncoder.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/WavFixture.h"

namespace quaverly::rip {
namespace {

using quaverly::test::MakeTone;
using quaverly::test::TempDir;

TEST(OggEncoder, TrackTextsBecomeComments) {
  TempDir dir;
  // The settings are profile text whose section name carries the two-digit encoder type.
  test::EncoderUnderTest ogg(12, "[EncoderSetting_12]\nnBitRate=96\n");
  ASSERT_TRUE(ogg.encoder);
  EXPECT_EQ(ogg.encoder->name, "Ogg Vorbis DLL Encoder ");
  EncoderTrack track;
  track.outputFolder = dir.path();
  // The name is not ASCII, so the path has to survive both the encoder and the Python tool.
  track.baseName = "01 歌";
  track.artist = "王菲";
  track.album = "Album";
  track.title = "歌";
  track.year = "1999";
  track.genre = "Pop";
  track.trackNumber = 3;
  track.trackCount = 12;
  // Hands over the folder, name and texts before the stream is opened; the target path is already
  // known afterwards.
  ASSERT_TRUE(ogg.encoder->InitEncoder(track));
  EXPECT_EQ(ogg.encoder->TargetPath(), dir.path() / "01 歌.ogg");
  // The base path has no extension, as the encoder adds its own. An empty string means success,
  // and anything else is the error text that gtest prints.
  ASSERT_EQ(test::EncodeAll(*ogg.encoder, dir.path() / "01 歌", 44100, 2, MakeTone(44100, 2, 44100 * 2)), "");

  // Multiple values of a key are joined by a bar and a missing key prints empty, so a doubled or
  // lost comment changes the output.
  const std::string out = test::RunPython(
      "import sys, mutagen.oggvorbis\n"
      "f = mutagen.oggvorbis.OggVorbis(sys.argv[1])\n"
      "for k in ['artist', 'album', 'title', 'date', 'genre', 'tracknumber', 'comment']:\n"
      "    print(k + '=' + '|'.join(f.get(k, [])))\n"
      "print('channels=%d length=%.1f' % (f.info.channels, f.info.length))\n",
      {(dir.path() / "01 歌.ogg").string()});
  // The track count of 12 does not appear: the track number is written as a plain 3. The two
  // seconds match the 88,200 frames encoded.
  EXPECT_EQ(out,
            "artist=王菲\nalbum=Album\ntitle=歌\ndate=1999\ngenre=Pop\ntracknumber=3\n"
            "comment=Track is encoded with Brondel Vorbis DLL\nchannels=2 length=2.0\n");
}

TEST(OggEncoder, MonoModeAndMonoInput) {
  TempDir dir;
  struct Case {
    int mode, inputChannels, outputChannels;
  };
  // Mode 1 turns stereo into mono, while modes 0 and 2 turn mono input into two channels.
  for (const Case c : {Case{1, 2, 1}, Case{2, 1, 2}, Case{0, 1, 2}}) {
    SCOPED_TRACE(c.mode);
    test::EncoderUnderTest ogg(12, "[EncoderSetting_12]\nnMode=" + std::to_string(c.mode) + "\n");
    const auto base = dir.path() / ("m" + std::to_string(c.mode));
    ASSERT_EQ(test::EncodeAll(*ogg.encoder, base, 44100, c.inputChannels, MakeTone(44100, c.inputChannels, 44100)),
              "");
    auto ogg_path = base;
    // Appends to the file name; the slash operator would make ".ogg" an entry inside a folder.
    ogg_path += ".ogg";
    EXPECT_EQ(test::Probe(ogg_path, "stream=channels"), "channels=" + std::to_string(c.outputChannels) + "\n");
    const std::string duration = test::Probe(ogg_path, "stream=duration");
    // A wrong channel count would halve or double the length, so the duration is checked along
    // with the channels. The parser stops at the trailing newline.
    EXPECT_NEAR(std::stod(duration.substr(duration.find('=') + 1)), 1.0, 0.02);
  }
}

TEST(WmaEncoder, WritesAWmaOfTheRightDuration) {
  TempDir dir;
  // Type 7 is padded to two digits in the section name.
  test::EncoderUnderTest wma(7, "[EncoderSetting_07]\nnBitRate=128\n");
  ASSERT_TRUE(wma.encoder);
  EXPECT_EQ(wma.encoder->name, "Microsoft WMA Encoder");
  ASSERT_EQ(test::EncodeAll(*wma.encoder, dir.path() / "t", 44100, 2, MakeTone(44100, 2, 44100 * 3)), "");
  const std::string out = test::Probe(dir.path() / "t.wma", "stream=codec_name,sample_rate,channels");
  EXPECT_EQ(out, "codec_name=wmav2\nsample_rate=44100\nchannels=2\n");
  // Decoded length, as ffmpeg counts it.
  const auto decoded = quaverly::test::RunProgram(
      {"ffmpeg", "-v", "error", "-i", (dir.path() / "t.wma").string(), "-f", "s16le", "-ac", "2", "-"});
  // A stereo frame is 4 bytes, so 3 s come to 529,200 bytes. The tolerance of 0.05 s leaves room
  // for codec padding.
  EXPECT_NEAR(static_cast<double>(decoded.out.size()) / 4 / 44100, 3.0, 0.05);
}

TEST(WmaEncoder, RefusedBitRateIsAnOpenFailure) {
  TempDir dir;
  test::EncoderUnderTest wma(7, "[EncoderSetting_07]\nnBitRate=8\n");
  const OpenStreamResult opened = wma.encoder->OpenStream(dir.path() / "t", 44100, 2);
  // Code 1 is a format the encoder refuses; the DLL encoder tests show code 2 for a target file
  // that cannot be created.
  EXPECT_EQ(opened.code, 1);
  // The refusal must leave neither a target nor a temporary file.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A null column means that tool is not asked about the case, so each row needs at least one tool
// filled in to be checked beyond its existence.
struct SoundFileCase {
  int container, encoding;
  const char* extension;
  const char* soxType;      // sox --i -t
  const char* soxEncoding;  // sox --i -e
  const char* ffprobeCodec;
};

TEST(WavOutputEncoder, ContainersAndEncodingsReadBackBySox) {
  TempDir dir;
  // sox reads no AIFC "ulaw"/"alaw" (lower case) compression; ffprobe does.
  const SoundFileCase cases[] = {
      {0, 0, "wav", "wav", "Signed Integer PCM", "pcm_s16le"},
      {0, 1, "wav", "wav", "u-law", "pcm_mulaw"},
      {0, 2, "wav", "wav", "A-law", "pcm_alaw"},
      {0, 3, "wav", "wav", "IMA ADPCM", "adpcm_ima_wav"},
      {0, 4, "wav", "wav", "MS ADPCM", "adpcm_ms"},
      {1, 0, "aiff", "aiff", "Signed Integer PCM", "pcm_s16be"},
      {1, 1, "aiff", nullptr, nullptr, "pcm_mulaw"},
      {1, 2, "aiff", nullptr, nullptr, "pcm_alaw"},
      {1, 3, "aiff", nullptr, nullptr, "adpcm_ima_qt"},
      {2, 0, "au", "au", "Signed Integer PCM", "pcm_s16be"},
      {2, 1, "au", "au", "u-law", "pcm_mulaw"},
      {2, 2, "au", "au", "A-law", "pcm_alaw"},
      {3, 0, "au", "au", "Signed Integer PCM", nullptr},  // ffprobe reads only big-endian AU
  };
  for (const SoundFileCase& c : cases) {
    // The label doubles as the file name, which keeps cases with the same extension apart, such as
    // 2-0.au and 3-0.au.
    const std::string label = std::to_string(c.container) + "-" + std::to_string(c.encoding);
    SCOPED_TRACE(label);
    // nUser2 selects the container and nUser1 the encoding within it.
    test::EncoderUnderTest wav(10, "[EncoderSetting_10]\nnUser2=" + std::to_string(c.container) +
                                       "\nnUser1=" + std::to_string(c.encoding) + "\n");
    ASSERT_EQ(test::EncodeAll(*wav.encoder, dir.path() / label, 44100, 2, MakeTone(44100, 2, 22050)), "");
    const std::filesystem::path file = dir.path() / (label + "." + c.extension);
    ASSERT_TRUE(std::filesystem::exists(file));
    // sox ends its answer with a newline, which is trimmed together with spaces so that the text
    // compares exactly.
    const auto soxi = [&](const char* option) {
      std::string out = quaverly::test::RunProgram({"sox", "--i", option, file.string()}).out;
      while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
      return out;
    };
    if (c.soxType != nullptr) {
      EXPECT_EQ(soxi("-t"), c.soxType);
      EXPECT_EQ(soxi("-e"), c.soxEncoding);
    }
    if (c.ffprobeCodec != nullptr) {
      EXPECT_EQ(test::Probe(file, "stream=codec_name,sample_rate,channels"),
                std::string("codec_name=") + c.ffprobeCodec + "\nsample_rate=44100\nchannels=2\n");
    }
    if (c.container >= 2) {  // the AU magic shows the byte order
      std::ifstream in(file, std::ios::binary);
      char magic[4] = {};
      in.read(magic, 4);
      // Big-endian AU files start with ".snd"; container 3 writes the same word byte-reversed.
      // This is the only check that tells the two AU containers apart by byte order.
      EXPECT_EQ(std::string(magic, 4), c.container == 2 ? ".snd" : "dns.");
    }
  }
}

TEST(WavOutputEncoder, PairsAContainerLacksAreRefused) {
  TempDir dir;
  // Naming the type of the first pair fixes the list's element type, so the others can be bare
  // braces. Encoding 3 works in containers 0 and 1 but not in 2, and 7 lies outside the encodings
  // 0 to 4 used above.
  for (const auto& [container, encoding] : {std::pair{2, 3}, {2, 4}, {3, 4}, {1, 4}, {0, 7}}) {
    SCOPED_TRACE(std::to_string(container) + "-" + std::to_string(encoding));
    test::EncoderUnderTest wav(10, "[EncoderSetting_10]\nnUser2=" + std::to_string(container) +
                                       "\nnUser1=" + std::to_string(encoding) + "\n");
    const OpenStreamResult opened = wav.encoder->OpenStream(dir.path() / "refused", 44100, 2);
    EXPECT_EQ(opened.code, 1);
    EXPECT_EQ(opened.status.text(), "无效的输入流");
  }
  // One check after the loop covers all the refused pairs, since they share the folder.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(WavOutputEncoder, RawKeepsTheSamplesInItsByteOrder) {
  TempDir dir;
  // The bytes of each sample differ, so a swap shows: 0x0102 is 01 02 in container 4 and 02 01 in
  // container 5.
  const std::vector<int16_t> samples = {0x0102, -2, 0x7F00, 0x0055};
  for (const auto& [container, bigEndian] : {std::pair{4, true}, {5, false}}) {
    // Encoding 2 means A-law in the other containers; here the output must still be plain 16-bit
    // samples.
    test::EncoderUnderTest wav(10, "[EncoderSetting_10]\nnUser2=" + std::to_string(container) + "\nnUser1=2\n");
    const auto base = dir.path() / std::to_string(container);
    ASSERT_EQ(test::EncodeAll(*wav.encoder, base, 44100, 2, samples), "");
    std::ifstream in(base.string() + ".raw", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::string expected;
    for (const int16_t s : samples) {
      // Made unsigned before shifting so the sign does not spread: -2 becomes 0xFFFE, high byte FF
      // and low byte FE.
      const auto u = static_cast<uint16_t>(s);
      const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
      // Braces build a string of the two characters; parentheses would read the first one as a
      // repeat count.
      expected += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    EXPECT_EQ(bytes, expected) << container;
  }
}

TEST(WavOutputEncoder, NormalisesAndDownmixes) {
  TempDir dir;
  test::EncoderUnderTest wav(10, "[EncoderSetting_10]\nnMode=3\n");
  // Set before the stream is opened, so it applies from the first block.
  wav.encoder->normalisationFactor = 2.0;
  // Two stereo frames are only 4 samples against a block of 8192, so the final short block is
  // covered too.
  ASSERT_EQ(test::EncodeAll(*wav.encoder, dir.path() / "n", 44100, 2, {1000, 3000, 20000, 20000}), "");
  EXPECT_EQ(wav.encoder->inputBlockSize, 8192u);
  const quaverly::test::WavContent content = quaverly::test::ReadWav((dir.path() / "n.wav").string());
  EXPECT_EQ(content.channels, 1);
  // Scaling and clipping come before the downmix. The first frame becomes 2000 and 6000, averaging
  // 4000. In the second both 40,000s clip to 32767, and each half truncates to 16383, which adds
  // up to 32766.
  EXPECT_EQ(content.items, (std::vector<int16_t>{4000, 32766}));  // 32767 / 2 + 32767 / 2
}

}  // namespace
}  // namespace quaverly::rip
