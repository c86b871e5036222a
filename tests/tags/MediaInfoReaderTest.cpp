/*
 * Checks what MediaInfoReader reports for WAV, MP3, WMA, Ogg and formats known only to FFmpeg:
 * type, duration, format values, tags and the protection flag. The tests make their files on the
 * spot with the project's own encoders, libsndfile, lame or ffmpeg, add tags through the metadata
 * editor where needed, and compare the filled MediaFileInfo. Many compare the whole struct with
 * memcmp, so the reader has to set every byte, unused ones included. Read serves the file list,
 * ReadEditorTags the tag editor, and the two differ on purpose in several fields.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sndfile.h>
#include <thread>

#include "TagTestFiles.h"
#include "WmTestSupport.h"
#include "common/Utf8.h"
#include "pipeline/FileConverter.h"
#include "support/RecordingLog.h"
#include "support/ResultAssert.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/WavFixture.h"
#include "tags/MediaInfoReader.h"
#include "tags/WmAttributes.h"
#include "wmformat/MetadataEditor.h"

namespace quaverly {
namespace {
namespace fs = std::filesystem;

// Sets the named attributes and leaves the file's others in place; nothing counts as saved until
// Flush succeeds. A failed ASSERT leaves only this helper, so the calling test runs on with the
// failure recorded.
void SetTags(const std::string& path, const std::vector<std::pair<std::string, std::string>>& tags) {
  wm::WmMetadataEditor editor;
  ASSERT_EQ(editor.Open(path), wm::S_OK) << path;
  for (const auto& [name, text] : tags) {
    const wm::WmAttribute a = wm::WmAttribute::String(text);
    ASSERT_EQ(editor.SetAttribute(wm::kAnyStream, name, wm::kAttrString, a.bytes.data(),
                                  static_cast<uint32_t>(a.bytes.size())),
              wm::S_OK)
        << name;
  }
  ASSERT_EQ(editor.Flush(), wm::S_OK);
}

// googletest builds a new fixture for each test, so folder and reader are never shared between
// tests.
class MediaInfoReaderTest : public ::testing::Test {
 protected:
  // The fill pattern makes a field the reader forgot show up as garbage instead of a believable
  // zero.
  MediaFileInfo Read(const std::string& path) {
    MediaFileInfo info;
    std::memset(&info, 0x5A, sizeof info);  // every byte must be written
    reader_.Read(path, info);
    return info;
  }
  // An untagged MP3 of a second, made by the converter's own encoder.
  std::string MakeMp3(const std::string& name) {
    const std::string wav = dir_ / (name + ".wav"), mp3 = dir_ / name;
    test::MakeToneWav(wav, 1.0);
    EncoderSettings settings;
    CFileConverter converter(test::ProgramDir(), settings);
    converter.ApplyJobBitrates();
    // The codec modules must already be in the program folder for this to succeed.
    EXPECT_TRUE(test::Succeeded(converter.WavToMp3(wav, mp3)));
    return mp3;
  }
  std::string MakeWma(const std::string& name) {
    const std::string wma = dir_ / name;
    EXPECT_TRUE(test::EncodeWma(wma, test::MakeTone(44100, 2, 44100), 44100, 2));
    return wma;
  }

  test::TempDir dir_;
  MediaInfoReader reader_{test::ProgramDir()};
};

TEST(DurationText, HoursMinutesSecondsWithZeros) {
  // Durations are in units of 100 ns, 10,000,000 to the second. 205 s gives 3 min 25 s, and hours
  // may grow past two digits.
  const std::pair<int64_t, const char*> cases[] = {
      {10, "00:00:10"}, {205, "00:03:25"}, {100 * 3600, "100:00:00"}, {3599, "00:59:59"}};
  for (const auto& [seconds, text] : cases) {
    EXPECT_EQ(FormatDurationText(seconds * 10'000'000), text) << seconds;
    EXPECT_EQ(FormatDurationText(seconds * 10'000'000 + 9'999'999), text) << "whole seconds only";
  }
  EXPECT_EQ(FormatDurationText(0), "00:00:00");
  // A sound shorter than a second still has a length.
  EXPECT_EQ(FormatDurationText(1), "00:00:01");
  // Below one second the text is rounded up to 1, while above it fractions are dropped; only a
  // true zero shows as zero.
  EXPECT_EQ(FormatDurationText(9'999'999), "00:00:01");
}

TEST_F(MediaInfoReaderTest, WavFormatValuesAndBitRate) {
  // A seconds value of 0 stands for half a second of sound, which must be shown as one second.
  struct Case {
    int rate, channels, subtype;
    int seconds;
    int bits, bitrate;
    const char* duration;
  };
  // The bit rate is rate * channels * bits / 1000, cut to whole kbit/s: 44100 * 1 * 16 / 1000 =
  // 705.6 gives 705.
  const Case cases[] = {
      {44100, 1, SF_FORMAT_PCM_16, 10, 16, 705, "00:00:10"},
      {44100, 2, SF_FORMAT_PCM_16, 1, 16, 1411, "00:00:01"},  // CD audio: 1,411.2 kbit/s
      {8000, 1, SF_FORMAT_PCM_U8, 205, 8, 64, "00:03:25"},
      {48000, 2, SF_FORMAT_PCM_24, 0, 24, 2304, "00:00:01"},  // half a second
  };
  for (const Case& c : cases) {
    // The upper-case extension checks that the type comes out in lower case. Two cases share the
    // rate 44100, so the second overwrites the first one's file.
    const std::string path = dir_ / ("t" + std::to_string(c.rate) + ".WAV");
    const int64_t frames = c.seconds > 0 ? int64_t{c.rate} * c.seconds : c.rate / 2;
    test::WriteWav(path, c.rate, c.channels, test::MakeTone(c.rate, c.channels, frames), c.subtype);
    const MediaFileInfo info = Read(path);
    EXPECT_STREQ(info.type, "wav");
    EXPECT_STREQ(info.duration, c.duration);
    EXPECT_EQ(info.bitrate, c.bitrate);
    EXPECT_EQ(info.channels, c.channels);
    EXPECT_EQ(info.sampleRate, c.rate);
    EXPECT_EQ(info.bitsPerSample, c.bits);
    EXPECT_EQ(info.isProtected, 0);
    EXPECT_STREQ(info.title, "");
  }
}

// The reader prints nothing; its notices go to the log it is given, each
// with the stream the documents name.
TEST_F(MediaInfoReaderTest, NoticesGoToTheGivenLogOnly) {
  test::WriteTextFile(dir_ / "noise.wma", "this is no media file at all");
  test::WriteTextFile(dir_ / "noise.ogg", "this is no media file at all");
  test::RecordingLog log;
  const MediaInfoReader logged(test::ProgramDir(), log);
  const MediaInfoReader silent(test::ProgramDir());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  MediaFileInfo info;
  // Both readers meet the same two bad files, yet the log below holds each notice once: the reader
  // without a log adds nothing to it.
  for (const MediaInfoReader* reader : {&logged, &silent}) {
    reader->Read(dir_ / "noise.wma", info);
    reader->Read(dir_ / "noise.ogg", info);
  }
  // Both captures have to be fetched, which also ends them and restores the streams.
  EXPECT_EQ(testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr(), "");
  // The two failures go to different streams: the WMA notice to standard output, the Ogg one to
  // standard error.
  EXPECT_EQ(log.out, "未能为元数据传输打开源文件。\n");
  EXPECT_EQ(log.err, "Failed to open the decoding stream\n");
}

TEST_F(MediaInfoReaderTest, UnreadableFilesKeepOnlyTheirType) {
  const std::pair<std::string, const char*> cases[] = {
      {"noise.wma", "wma"}, {"noise.MP3", "mp3"}, {"noise.ogg", "ogg"}, {"noise.wav", "wav"},
      {"notes.txt", "txt"}, {"dotted.d/plain", ""},
  };
  // The dot is in the folder's name, so "plain" has no extension and its type must stay empty.
  fs::create_directory(dir_ / "dotted.d");
  for (const auto& [name, type] : cases) {
    test::WriteTextFile(dir_ / name, "this is no media file at all");
    // Value-initialised to zeros, so the comparison below demands that everything but the type is
    // zero.
    MediaFileInfo expected{};
    CopyToField(expected.type, sizeof expected.type, type);
    const MediaFileInfo info = Read(dir_ / name);
    EXPECT_EQ(std::memcmp(&info, &expected, sizeof info), 0) << name << " type " << info.type;
  }
}

TEST_F(MediaInfoReaderTest, ProtectedWmaGivesTypeAndFlagOnly) {
  const std::string wma = MakeWma("drm.wma");
  // Tags are set before the file is protected, so that there is something the reader must leave
  // out.
  SetTags(wma, {{"Title", "Secret"}, {"WM/Genre", "Pop"}});
  ASSERT_TRUE(test::ProtectWma(wma, test::Protection::kExtendedContentEncryption));
  MediaFileInfo expected{};
  CopyToField(expected.type, sizeof expected.type, "wma");
  expected.isProtected = 1;
  MediaFileInfo info = Read(wma);
  EXPECT_EQ(std::memcmp(&info, &expected, sizeof info), 0);
  // info still holds the flag from the read above, so this also proves that the editor's reading
  // clears it.
  reader_.ReadEditorTags(wma, info);
  expected.isProtected = 0;
  EXPECT_EQ(std::memcmp(&info, &expected, sizeof info), 0);

  // The same bytes under an MP3 name: the list never marks MP3 protected,
  // while the tag editor refuses any protected file.
  const std::string mp3 = dir_ / "drm.mp3";
  fs::copy_file(wma, mp3);
  // The content is still protected WMA; the name alone decides that the flag stays 0.
  EXPECT_EQ(Read(mp3).isProtected, 0);
  reader_.ReadEditorTags(mp3, info);
  EXPECT_STREQ(info.type, "mp3");
  EXPECT_EQ(info.isProtected, 0);
}

TEST_F(MediaInfoReaderTest, WmaWithoutYearStillGetsTheLaterAttributes) {
  const std::string wma = dir_ / "ff.wma";
  const test::ToolTags tags{"Song", "Singer", "Record", "2001", "3", "Rock", "Remark"};
  // The year attribute is missing in the middle of the set, and the genre and description after it
  // must still be read.
  ASSERT_TRUE(test::MakeFfmpegWmaWith(wma, 2.5, tags));
  const MediaFileInfo info = Read(wma);
  EXPECT_STREQ(info.type, "wma");
  EXPECT_STREQ(info.title, "Song");
  EXPECT_STREQ(info.author, "Singer");
  EXPECT_STREQ(info.album, "Record");
  EXPECT_STREQ(info.track, "3");
  EXPECT_STREQ(info.year, "");  // ffmpeg's "year" is not "WM/Year"
  EXPECT_STREQ(info.genre, "Rock");
  EXPECT_EQ(info.bitrate, 128);
  EXPECT_STREQ(info.description, "Remark");
  // 2.5 seconds are cut to 2, not rounded.
  EXPECT_STREQ(info.duration, "00:00:02");
  EXPECT_EQ(info.sampleRate, 44100);
  EXPECT_EQ(info.bitsPerSample, 16);
}

TEST_F(MediaInfoReaderTest, OggWithoutCommentsStillHasItsFormat) {
  const std::string ogg = dir_ / "bare.ogg";
  ASSERT_TRUE(test::MakeOggencOgg(ogg, 3.5, {}));
  const MediaFileInfo info = Read(ogg);
  EXPECT_STREQ(info.type, "ogg");
  EXPECT_STREQ(info.duration, "00:00:03");
  // The struct holds kbit/s and the probe gives bit/s, hence the factor of 1000.
  EXPECT_EQ(std::to_string(info.bitrate * 1000), test::ProbeValue(ogg, "stream=bit_rate"));
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.sampleRate, 44100);
  EXPECT_EQ(info.bitsPerSample, 16);
  for (const char* text : {info.title, info.author, info.album, info.description}) EXPECT_STREQ(text, "");
}

TEST_F(MediaInfoReaderTest, LaterOggCommentBlocksOverwriteOnlyWhatTheyHave) {
  const std::string ogg = dir_ / "chained.ogg";
  // The second block has a title only. Its missing fields must not blank the artist, album and
  // note of the first.
  ASSERT_TRUE(test::MakeChainedOgg(ogg, {"First", "Artist", "Album", "", "", "", "Note"}, {"Second", "", "", "", "", "", ""}));
  const MediaFileInfo info = Read(ogg);
  EXPECT_STREQ(info.title, "Second");
  EXPECT_STREQ(info.author, "Artist");
  EXPECT_STREQ(info.album, "Album");
  EXPECT_STREQ(info.description, "Note");
  EXPECT_STREQ(info.duration, "00:00:02");
}

TEST_F(MediaInfoReaderTest, LongMultiByteTitleIsCutOnACharacterBoundary) {
  const std::string mp3 = MakeMp3("long.mp3");
  std::string title;
  for (int i = 0; i < 100; ++i) title += "中";  // 300 bytes
  SetTags(mp3, {{"Title", title}, {"Author", "é" + title}});
  const MediaFileInfo info = Read(mp3);
  // The field holds 255 bytes and a terminator. With 3 bytes a character, 255 is exactly 85
  // characters, so the cut falls on a boundary by itself; the author, 2 bytes longer at the front,
  // tests the other case.
  EXPECT_EQ(std::string(info.title), title.substr(0, 255));
  const std::string author = info.author;
  EXPECT_EQ(author.size(), 254u);  // 2 + 84 × 3: the 85th character would not fit
  EXPECT_TRUE(IsValidUtf8(author));
  EXPECT_EQ(info.isProtected, 0);
}

TEST_F(MediaInfoReaderTest, AttributesAreReadWholeUpToOneMegabyte) {
  const std::string mp3 = MakeMp3("big.mp3");
  // 70,000 bytes: more than a 16-bit length can say, and still read.
  SetTags(mp3, {{"WM/Genre", std::string(70'000, 'g')}, {"Description", "after the genre"}});
  MediaFileInfo info = Read(mp3);
  // Only the field limits the text here: the first 255 of the 70,000 bytes are kept.
  EXPECT_EQ(std::string(info.genre), std::string(255, 'g'));
  EXPECT_STREQ(info.description, "after the genre");
  EXPECT_GT(info.bitrate, 0);  // read after the genre

  // Above the cap the attribute counts as missing; reading goes on.
  SetTags(mp3, {{"WM/Genre", std::string(kMaxAttributeBytes + 1, 'h')}});
  // The oversized genre replaced the old one in the file, while the description from the first
  // SetTags call is still there. It shows that reading went on.
  info = Read(mp3);
  EXPECT_STREQ(info.genre, "");
  EXPECT_STREQ(info.description, "after the genre");
  EXPECT_GT(info.bitrate, 0);
}

TEST_F(MediaInfoReaderTest, EditorReadingHasTagsButNoAudioFormat) {
  const std::string mp3 = MakeMp3("Tagged.Mp3");
  SetTags(mp3, {{"Title", "T"}, {"WM/Year", "1999"}, {"WM/Track", "4"}});
  MediaFileInfo info;
  reader_.ReadEditorTags(mp3, info);
  // The editor keeps the extension as written, "Mp3", while Read lowers it, as the last check
  // shows.
  EXPECT_STREQ(info.type, "Mp3");
  EXPECT_STREQ(info.title, "T");
  EXPECT_STREQ(info.year, "1999");
  EXPECT_STREQ(info.track, "4");
  EXPECT_STREQ(info.duration, "00:00:01");
  // The duration is filled in, but channels and sample rate stay 0 in this kind of reading.
  EXPECT_EQ(info.channels, 0);
  EXPECT_EQ(info.sampleRate, 0);
  EXPECT_STREQ(Read(mp3).type, "mp3");
}

TEST_F(MediaInfoReaderTest, TwoThreadsReadTheSameFilesAlike) {
  std::vector<std::string> files = {MakeMp3("a.mp3"), MakeWma("b.wma"), dir_ / "c.ogg", dir_ / "d.wav"};
  ASSERT_TRUE(test::MakeOggencOgg(files[2], 1.0, {"Ogg", "", "", "", "", "", ""}));
  test::MakeToneWav(files[3], 1.0);
  std::vector<MediaFileInfo> expected;
  // The reference results come from one thread and from the fixture's own reader.
  for (const std::string& f : files) expected.push_back(Read(f));

  // A fresh reader, so that both threads race for the module's loading too.
  const MediaInfoReader shared(test::ProgramDir());
  // Each thread counts into its own integer, so the counters need no lock. One thread makes 8 * 4
  // = 32 reads.
  auto work = [&](int* mismatches) {
    for (int round = 0; round < 8; ++round)
      for (std::size_t i = 0; i < files.size(); ++i) {
        MediaFileInfo info;
        shared.Read(files[i], info);
        if (std::memcmp(&info, &expected[i], sizeof info) != 0) ++*mismatches;
      }
  };
  int mismatchesA = 0, mismatchesB = 0;
  {
    // The jthreads join at the end of this block, so the sum below is read after both have
    // finished.
    std::jthread a(work, &mismatchesA), b(work, &mismatchesB);
  }
  EXPECT_EQ(mismatchesA + mismatchesB, 0);
}

}  // namespace
}  // namespace quaverly

namespace quaverly {
namespace {

// The list shows a file's own channel count, not the decoder's stereo output.
TEST_F(MediaInfoReaderTest, MonoWmaAndMp3ShowOneChannel) {
  const std::string wav = dir_ / "mono.wav", mp3 = dir_ / "mono.mp3", wma = dir_ / "mono.wma";
  // A low rate with one channel, so that a fixed 44100 Hz stereo answer would fail both checks.
  test::WriteWav(wav, 22050, 1, test::MakeTone(22050, 1, 22050));
  ASSERT_EQ(test::RunProgram({"lame", "--quiet", "-m", "m", wav, mp3}).exitCode, 0);
  ASSERT_EQ(test::RunProgram({"ffmpeg", "-v", "error", "-i", wav, "-c:a", "wmav2", "-b:a", "64k", wma}).exitCode, 0);
  for (const std::string& path : {mp3, wma}) {
    const MediaFileInfo info = Read(path);
    EXPECT_EQ(info.channels, 1) << path;
    EXPECT_EQ(info.sampleRate, 22050) << path;
  }
}

// A constant-rate MP3 shows the rate of its frames, however short it is;
// an average over the file would count the encoder's padding too.
TEST_F(MediaInfoReaderTest, ConstantRateMp3ShowsItsFrameRate) {
  const std::string wav = dir_ / "short.wav";
  test::WriteWav(wav, 44100, 2, test::MakeTone(44100, 2, 44100 * 3));
  for (const char* kbps : {"192", "320"}) {
    const std::string mp3 = dir_ / (std::string("cbr") + kbps + ".mp3");
    ASSERT_EQ(test::RunProgram({"lame", "--quiet", "--cbr", "-b", kbps, wav, mp3}).exitCode, 0);
    // The rate must match exactly, as text, although three seconds is short enough for padding to
    // shift an average.
    EXPECT_EQ(std::to_string(Read(mp3).bitrate), kbps);
  }
  const std::string vbr = dir_ / "vbr.mp3";
  ASSERT_EQ(test::RunProgram({"lame", "--quiet", "-V", "2", wav, vbr}).exitCode, 0);
  EXPECT_GT(Read(vbr).bitrate, 0) << "a variable-rate file keeps its average";
}

// Formats no tag library reads show what FFmpeg's demuxer says of them.
TEST_F(MediaInfoReaderTest, EngineOnlyFormatsShowTheirFormatAndTags) {
  // Holds the ffmpeg codec options and the expected values; tagged is false where the file is not
  // expected to give its tags back.
  struct Case {
    const char* name;
    std::vector<std::string> codec;
    int channels, rate;
    bool tagged;
  };
  const std::vector<Case> cases = {
      {"six.ac3", {"-c:a", "ac3", "-b:a", "192k"}, 6, 48000, false},
      {"tagged.mka", {"-c:a", "pcm_s16le"}, 2, 44100, true},
      {"tagged.webm", {"-c:a", "libopus", "-b:a", "96k"}, 2, 48000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ / c.name;
    // ffmpeg makes the two-second sine itself, so no input file is needed. The codec and tag
    // options have to come before the output path, which is added last.
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=2",
                                     "-ac", std::to_string(c.channels), "-ar", std::to_string(c.rate)};
    args.insert(args.end(), c.codec.begin(), c.codec.end());
    for (const char* tag : {"title=Engine Title", "artist=Engine Artist", "album=Engine Album", "track=7", "date=1999-02-03",
                            "genre=Jazz", "comment=Engine remark"})
      args.insert(args.end(), {"-metadata", tag});
    args.push_back(path);
    ASSERT_EQ(test::RunProgram(args).exitCode, 0);

    const MediaFileInfo info = Read(path);
    EXPECT_STREQ(info.duration, "00:00:02");
    EXPECT_EQ(info.channels, c.channels);
    EXPECT_EQ(info.sampleRate, c.rate);
    EXPECT_GT(info.bitrate, 0);
    // 16 is expected for the lossy codecs too, not just for the PCM case.
    EXPECT_EQ(info.bitsPerSample, 16);
    // Tags are passed to ffmpeg for the AC-3 case as well, but they are not checked there.
    if (!c.tagged) continue;
    EXPECT_STREQ(info.title, "Engine Title");
    EXPECT_STREQ(info.author, "Engine Artist");
    EXPECT_STREQ(info.album, "Engine Album");
    EXPECT_STREQ(info.track, "7");
    // Only the year is kept of the date 1999-02-03.
    EXPECT_STREQ(info.year, "1999");
    EXPECT_STREQ(info.genre, "Jazz");
    EXPECT_STREQ(info.description, "Engine remark");
  }
}

}  // namespace
}  // namespace quaverly
