/*
 * Converts short tagged sources from one format to another and compares the tags read back from
 * the result with those written into the source. The fixture makes an MP3, a WMA, an Ogg and an
 * untagged WAV afresh for each test in a temporary folder; Convert picks the output format, runs
 * the converter and returns a trimmed tag map. Other tests skip that helper to look at raw frame
 * names, at the record handed to the Ogg encoder, or at the tag step alone. Sources and results
 * are inspected with separate tools, so an error shared by the project's own reader and writer
 * cannot hide.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "TagTestFiles.h"
#include "WmTestSupport.h"
#include "common/Utf8.h"
#include "mediagraph/MediaTools.h"
#include "pipeline/FileConverter.h"
#include "pipeline/TagTransfer.h"
#include "support/RecordingLog.h"
#include "support/ResultAssert.h"
#include "support/Process.h"
#include "support/RecordingDialog.h"
#include "support/TempDir.h"

namespace quaverly {
namespace {
namespace fs = std::filesystem;

using Tags = std::map<std::string, std::string>;
using Routine = Result (CFileConverter::*)(const std::string&, const std::string&);

// What an independent reader calls each tag of these files.
constexpr const char* kTagKeys[] = {"title", "artist", "album", "date", "wm/year", "track", "genre", "comment"};

class TagTransferTest : public ::testing::Test {
 protected:
  // The dialog and the job bitrates are set here because the tests call the converter directly,
  // without a worker. A failed ASSERT ends SetUp, and GoogleTest then skips the test body, so no
  // test runs on a half-made set of sources.
  void SetUp() override {
    converter_.dialog = &dialog_;
    converter_.ApplyJobBitrates();
    ASSERT_TRUE(test::MakeLameMp3(dir_ / "lame.mp3", 1.5, kLameTags));
    ASSERT_TRUE(test::MakeFfmpegWmaWith(dir_ / "ff.wma", 1.5, kFfmpegTags));
    ASSERT_TRUE(test::MakeOggencOgg(dir_ / "enc.ogg", 1.5, kOggTags));
    test::MakeToneWav(dir_ / "tone.wav", 1.5);
  }

  // The tags of the converted file, converted as a job does it.
  Tags Convert(const std::string& source, const std::string& target) {
    // The target's extension alone selects the format, and anything but .wav, .wma or .mp3 counts
    // as Ogg. converter_ was built earlier, so it has to see this later change to settings_.
    const std::string ext = fs::path(target).extension().string();
    settings_.outputFormat = ext == ".wav" ? kFormatWav : ext == ".wma" ? kFormatWma : ext == ".mp3" ? kFormatMp3 : kFormatOgg;
    // EXPECT rather than ASSERT, since GoogleTest's fatal checks only compile in functions
    // returning void. After a failure the tags are still read and the caller's comparison runs
    // too.
    EXPECT_TRUE(test::Succeeded(converter_.ConvertFile(dir_ / source, dir_ / target, false))) << source;
    Tags tags = test::ProbeTags(dir_ / target);
    // Callers compare whole maps, so a key that a container or encoder adds by itself, such as
    // "encoder", would fail the comparison if it stayed.
    std::erase_if(tags, [](const auto& kv) { return std::find(std::begin(kTagKeys), std::end(kTagKeys), kv.first) == std::end(kTagKeys); });
    // WMA names its year "WM/Year"; one key for both.
    if (auto year = tags.extract("wm/year")) tags["date"] = year.mapped();
    return tags;
  }

  // The fields are title, artist, album, year, track, genre and comment, in that order. Values
  // differ between the sources so that a mixed-up source shows in the result; the ü and the
  // Chinese characters below also exercise text outside ASCII.
  static inline const test::ToolTags kLameTags{"Lame Title", "Lame Artist", "Lame Album", "2021", "7", "Rock",
                                                "Lame remark"};
  static inline const test::ToolTags kFfmpegTags{"Ff Title ü", "Ff Artist", "Ff Album", "2019", "5", "Jazz",
                                                  "Ff remark"};
  static inline const test::ToolTags kOggTags{"Ogg Title", "Ogg Artist", "Ogg Album 专辑", "2003", "2", "Folk",
                                               "Ogg remark"};

  // Members are built in this order and destroyed in reverse: settings_ must exist before
  // converter_ takes it, and the folder goes last, after everything that may use its files.
  test::TempDir dir_;
  EncoderSettings settings_;
  CFileConverter converter_{test::ProgramDir(), settings_};
  test::RecordingDialog dialog_;
};

// Five sources times four targets, less the four pairs with equal extensions, gives 16
// conversions. The FLAC has no target of its own kind and so runs all four.
TEST_F(TagTransferTest, EveryRouteCarriesEveryTagOfItsSource) {
  const Tags lame{{"title", "Lame Title"}, {"artist", "Lame Artist"}, {"album", "Lame Album"}, {"date", "2021"},
                  {"track", "7"},          {"genre", "Rock"},          {"comment", "Lame remark"}};
  // ffmpeg keeps the WMA's year under a name no mapping reads.
  const Tags ff{{"title", "Ff Title ü"}, {"artist", "Ff Artist"}, {"album", "Ff Album"},
                {"track", "5"},          {"genre", "Jazz"},       {"comment", "Ff remark"}};
  const Tags ogg{{"title", "Ogg Title"}, {"artist", "Ogg Artist"}, {"album", "Ogg Album 专辑"}, {"date", "2003"},
                 {"track", "2"},         {"genre", "Folk"},         {"comment", "Ogg remark"}};
  // A FLAC goes through the media engine to WAV and MP3, through FFmpeg's reader to WMA and Ogg.
  const Tags flac{{"title", "Flac Title"}, {"artist", "Flac Artist"}, {"album", "Flac Album"}, {"date", "1999"},
                  {"track", "4"},          {"genre", "Blues"},         {"comment", "Flac remark"}};
  ASSERT_TRUE(test::Ffmpeg({"-i", dir_ / "tone.wav", "-metadata", "title=Flac Title", "-metadata", "artist=Flac Artist",
                            "-metadata", "album=Flac Album", "-metadata", "date=1999", "-metadata", "track=4",
                            "-metadata", "genre=Blues", "-metadata", "comment=Flac remark", dir_ / "ff.flac"}));
  const struct {
    const char* source;
    // A reference is enough: the named maps outlive the array, and brace initialisation extends
    // the life of the empty map made for tone.wav.
    const Tags& tags;
  } sources[] = {{"lame.mp3", lame}, {"ff.wma", ff}, {"enc.ogg", ogg}, {"tone.wav", {}}, {"ff.flac", flac}};
  for (const auto& from : sources)
    for (const char* to : {"wav", "wma", "mp3", "ogg"}) {
      // The source's extension goes into the name because ff.wma and ff.flac share a stem: they
      // become ff-wma.mp3 and ff-flac.mp3 instead of overwriting each other.
      const std::string target = fs::path(from.source).stem().string() + "-" + fs::path(from.source).extension().string().substr(1) + "." + to;
      if (fs::path(from.source).extension() == std::string(".") + to) continue;  // a copy
      // Map equality works both ways: a lost tag fails, and so does an invented one, such as a
      // date in a file made from ff.wma.
      EXPECT_EQ(Convert(from.source, target), from.tags) << target;
    }
}

TEST_F(TagTransferTest, WmaTrackNumberWithoutTrackSurvivesIntoMp3) {
  // The independent reader confirms the source's layout first.
  const std::string layout = test::RunProgram({"mutagen-inspect", dir_ / "ff.wma"}).out;
  // These three checks pin the premise. If the source also held WM/Track or WM/Year, the MP3 could
  // get its values from there and the checks below would prove nothing.
  ASSERT_NE(layout.find("WM/TrackNumber=5"), std::string::npos) << layout;
  ASSERT_EQ(layout.find("WM/Track="), std::string::npos) << layout;
  ASSERT_EQ(layout.find("WM/Year"), std::string::npos) << layout;
  settings_.outputFormat = kFormatMp3;
  ASSERT_TRUE(test::Succeeded(converter_.ConvertFile(dir_ / "ff.wma", dir_ / "ff.mp3", false)));
  const std::string mp3 = test::RunProgram({"mutagen-inspect", dir_ / "ff.mp3"}).out;
  EXPECT_NE(mp3.find("TRCK=5"), std::string::npos) << mp3;
  EXPECT_NE(mp3.find("TCON=Jazz"), std::string::npos) << mp3;
  // TDRC is the ID3 frame for the recording date. The source has no WM/Year, so the MP3 must have
  // no date at all rather than an empty or made-up one.
  EXPECT_EQ(mp3.find("TDRC"), std::string::npos) << mp3;
}

// The second block has a title and nothing else. Its title replaces "First", while its empty
// fields must not wipe the artist, album and comment of the first block. Date, track and genre are
// empty in both and must be missing from the result.
TEST_F(TagTransferTest, SecondOggCommentBlockGivesOnlyItsTitle) {
  ASSERT_TRUE(test::MakeChainedOgg(dir_ / "two.ogg", {"First", "Artist", "Album", "", "", "", "Note"},
                                   {"Second", "", "", "", "", "", ""}));
  const Tags tags = Convert("two.ogg", "two.mp3");
  EXPECT_EQ(tags, (Tags{{"title", "Second"}, {"artist", "Artist"}, {"album", "Album"}, {"comment", "Note"}}));
}

TEST_F(TagTransferTest, ProtectedSourceGivesAnOggWithoutTags) {
  // ff.wma was given a full set of tags in SetUp, so their absence below comes from the protection
  // and not from an untagged source.
  ASSERT_TRUE(test::ProtectWma(dir_ / "ff.wma", test::Protection::kContentEncryption));
  MediaFileInfo info;
  ReadMediaFileInfo(dir_ / "ff.wma", info);
  const VorbisTagRecord record = OggTagsFrom(info);
  const char* const texts[] = {record.artist, record.album, record.title, record.comment};
  // The pointers themselves must be null; an empty string would be a different result and fails
  // here.
  for (const char* text : texts) EXPECT_EQ(text, nullptr);
}

TEST_F(TagTransferTest, ATargetThatCannotTakeTagsIsAWarningNotAFailure) {
  // An MP3 wrapped in RIFF: tags in front would break it.
  test::WriteTextFile(dir_ / "riff.mp3", "RIFF....WAVEfmt ");
  const std::string before = test::ReadTextFile(dir_ / "riff.mp3");
  test::RecordingLog log;
  // Runs the tag step without a conversion, so the target stays the handwritten RIFF text. The
  // outcome shows up in the log, not as a failed result.
  TransferTags(converter_.CarrySourceTags(dir_ / "lame.mp3", dir_ / "riff.mp3"), log);
  EXPECT_EQ(test::ReadTextFile(dir_ / "riff.mp3"), before);
  // rfind with position 0 can only match at the very start, so this means "begins with", and the
  // rest of the message stays free to vary.
  EXPECT_EQ(log.out.rfind("未能传输元数据: ", 0), 0u) << log.out;
}

}  // namespace
}  // namespace quaverly
