#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "TagTestFiles.h"
#include "WmTestSupport.h"
#include "common/Utf8.h"
#include "pipeline/FileConverter.h"
#include "pipeline/TagTransfer.h"
#include "support/RecordingLog.h"
#include "support/ResultAssert.h"
#include "support/Process.h"
#include "support/RecordingDialog.h"
#include "support/TempDir.h"

namespace quaverly {
namespace {

using Tags = std::map<std::string, std::string>;
using Routine = Result (CFileConverter::*)(const std::string&, const std::string&);

// What an independent reader calls each tag of these files.
constexpr const char* kTagKeys[] = {"title", "artist", "album", "date", "wm/year", "track", "genre", "comment"};

class TagTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    converter_.dialog = &dialog_;
    converter_.ApplyJobBitrates();
    ASSERT_TRUE(test::MakeLameMp3(dir_ / "lame.mp3", 1.5, kLameTags));
    ASSERT_TRUE(test::MakeFfmpegWmaWith(dir_ / "ff.wma", 1.5, kFfmpegTags));
    ASSERT_TRUE(test::MakeOggencOgg(dir_ / "enc.ogg", 1.5, kOggTags));
    test::MakeToneWav(dir_ / "tone.wav", 1.5);
  }

  // The tags of the converted file that this set of files can carry.
  Tags Convert(Routine routine, const std::string& source, const std::string& target) {
    EXPECT_TRUE(test::Succeeded((converter_.*routine)(dir_ / source, dir_ / target))) << source;
    Tags tags = test::ProbeTags(dir_ / target);
    std::erase_if(tags, [](const auto& kv) { return std::find(std::begin(kTagKeys), std::end(kTagKeys), kv.first) == std::end(kTagKeys); });
    return tags;
  }

  static inline const test::ToolTags kLameTags{"Lame Title", "Lame Artist", "Lame Album", "2021", "7", "Rock",
                                                "Lame remark"};
  static inline const test::ToolTags kFfmpegTags{"Ff Title ü", "Ff Artist", "Ff Album", "2019", "5", "Jazz",
                                                  "Ff remark"};
  static inline const test::ToolTags kOggTags{"Ogg Title", "Ogg Artist", "Ogg Album 专辑", "", "", "", "Ogg remark"};

  test::TempDir dir_;
  EncoderSettings settings_;
  CFileConverter converter_{test::ProgramDir(), settings_};
  test::RecordingDialog dialog_;
};

TEST_F(TagTransferTest, EveryRouteCarriesWhatItsTargetCanHold) {
  struct Route {
    const char* source;
    const char* target;
    Routine routine;
    Tags expected;
  };
  const Route routes[] = {
      {"lame.mp3", "lame-to.mp3", &CFileConverter::WmaToMp3,
       {{"title", "Lame Title"}, {"artist", "Lame Artist"}, {"album", "Lame Album"}, {"date", "2021"},
        {"track", "7"}, {"genre", "Rock"}, {"comment", "Lame remark"}}},
      {"lame.mp3", "lame-to.wma", &CFileConverter::WmaToWma,
       {{"title", "Lame Title"}, {"artist", "Lame Artist"}, {"album", "Lame Album"}, {"wm/year", "2021"},
        {"track", "7"}, {"genre", "Rock"}, {"comment", "Lame remark"}}},
      // ffmpeg's WMA has "WM/TrackNumber" without "WM/Track", and its year
      // under a name the editor does not read.
      {"ff.wma", "ff-to.mp3", &CFileConverter::WmaToMp3,
       {{"title", "Ff Title ü"}, {"artist", "Ff Artist"}, {"album", "Ff Album"}, {"track", "5"}, {"genre", "Jazz"},
        {"comment", "Ff remark"}}},
      {"ff.wma", "ff-to.wma", &CFileConverter::WmaToWma,
       {{"title", "Ff Title ü"}, {"artist", "Ff Artist"}, {"album", "Ff Album"}, {"track", "5"}, {"genre", "Jazz"},
        {"comment", "Ff remark"}}},
      {"lame.mp3", "lame-to.ogg", &CFileConverter::WmaToOgg,
       {{"title", "Lame Title"}, {"artist", "Lame Artist"}, {"album", "Lame Album"}, {"comment", "Lame remark"}}},
      {"ff.wma", "ff-to.ogg", &CFileConverter::WmaToOgg,
       {{"title", "Ff Title ü"}, {"artist", "Ff Artist"}, {"album", "Ff Album"}, {"comment", "Ff remark"}}},
      {"enc.ogg", "enc-to.mp3", &CFileConverter::OggToMp3,
       {{"title", "Ogg Title"}, {"artist", "Ogg Artist"}, {"album", "Ogg Album 专辑"}, {"comment", "Ogg remark"}}},
      {"enc.ogg", "enc-to.wma", &CFileConverter::OggToWma, {}},
      {"tone.wav", "tone-to.mp3", &CFileConverter::WavToMp3, {}},
      {"tone.wav", "tone-to.wma", &CFileConverter::WavToWma, {}},
      {"tone.wav", "tone-to.ogg", &CFileConverter::WavToOgg, {}},
      {"lame.mp3", "lame-to.wav", &CFileConverter::WmaToWav, {}},
      {"enc.ogg", "enc-to.wav", &CFileConverter::OggToWav, {}},
  };
  for (const Route& r : routes) EXPECT_EQ(Convert(r.routine, r.source, r.target), r.expected) << r.target;
}

TEST_F(TagTransferTest, WmaTrackNumberWithoutTrackSurvivesIntoMp3) {
  // The independent reader confirms the source's layout first.
  const std::string layout = test::RunProgram({"mutagen-inspect", dir_ / "ff.wma"}).out;
  ASSERT_NE(layout.find("WM/TrackNumber=5"), std::string::npos) << layout;
  ASSERT_EQ(layout.find("WM/Track="), std::string::npos) << layout;
  ASSERT_EQ(layout.find("WM/Year"), std::string::npos) << layout;
  ASSERT_TRUE(test::Succeeded(converter_.WmaToMp3(dir_ / "ff.wma", dir_ / "ff.mp3")));
  const std::string mp3 = test::RunProgram({"mutagen-inspect", dir_ / "ff.mp3"}).out;
  EXPECT_NE(mp3.find("TRCK=5"), std::string::npos) << mp3;
  EXPECT_NE(mp3.find("TCON=Jazz"), std::string::npos) << mp3;
  EXPECT_EQ(mp3.find("TDRC"), std::string::npos) << mp3;
}

TEST_F(TagTransferTest, SecondOggCommentBlockGivesOnlyItsTitle) {
  ASSERT_TRUE(test::MakeChainedOgg(dir_ / "two.ogg", {"First", "Artist", "Album", "", "", "", "Note"},
                                   {"Second", "", "", "", "", "", ""}));
  const Tags tags = Convert(&CFileConverter::OggToMp3, "two.ogg", "two.mp3");
  EXPECT_EQ(tags, (Tags{{"title", "Second"}, {"artist", "Artist"}, {"album", "Album"}, {"comment", "Note"}}));
}

TEST_F(TagTransferTest, ProtectedSourceGivesAnOggWithoutTags) {
  ASSERT_TRUE(test::ProtectWma(dir_ / "ff.wma", test::Protection::kContentEncryption));
  MediaFileInfo info;
  ReadMediaFileInfo(dir_ / "ff.wma", info);
  const VorbisTagRecord record = OggTagsFrom(info);
  const char* const texts[] = {record.artist, record.album, record.title, record.comment};
  for (const char* text : texts) EXPECT_EQ(text, nullptr);
}

TEST_F(TagTransferTest, WriteRecordLeavesAProtectedTargetAlone) {
  const std::string wma = dir_ / "ff.wma";
  ASSERT_TRUE(test::ProtectWma(wma, test::Protection::kEncryptedStream));
  const std::string before = test::ReadTextFile(wma);
  MediaFileInfo info{};
  CopyToField(info.title, sizeof info.title, "Changed");
  EXPECT_TRUE(test::Succeeded(WriteMediaFileInfo(wma, info)));
  EXPECT_EQ(info.isProtected, 1);
  EXPECT_EQ(test::ReadTextFile(wma), before);
}

TEST_F(TagTransferTest, WriteRecordReplacesEveryTextAndEmptiesRemove) {
  const std::string mp3 = dir_ / "lame.mp3";
  MediaFileInfo info{};
  CopyToField(info.title, sizeof info.title, "New title");
  CopyToField(info.year, sizeof info.year, "1988");
  CopyToField(info.track, sizeof info.track, "12");
  EXPECT_TRUE(test::Succeeded(WriteMediaFileInfo(mp3, info)));
  EXPECT_EQ(info.isProtected, 0);
  const Tags tags = test::ProbeTags(mp3);
  EXPECT_EQ(tags.at("title"), "New title");
  EXPECT_EQ(tags.at("date"), "1988");
  EXPECT_EQ(tags.at("track"), "12");
  for (const char* gone : {"artist", "album", "genre"}) EXPECT_EQ(tags.count(gone), 0u) << gone;
}

TEST_F(TagTransferTest, CopyThatCannotOpenAFileSaysWhy) {
  test::WriteTextFile(dir_ / "junk.wma", "not a media file");
  EXPECT_EQ(CopyAttributes(dir_ / "lame.mp3", dir_ / "junk.wma").text(), "未能打开目标文件进行元数据传输。");
  EXPECT_EQ(CopyAttributes(dir_ / "junk.wma", dir_ / "lame.mp3").text(), "未能为元数据传输打开源文件。");
  EXPECT_EQ(test::ProbeTags(dir_ / "lame.mp3").at("title"), "Lame Title");
  test::MakeToneWav(dir_ / "tone.wav", 0.2);
  ASSERT_TRUE(test::Succeeded(converter_.WavToMp3(dir_ / "tone.wav", dir_ / "plain.mp3")));
  test::RecordingLog log;
  TransferTags(CopyAttributes(dir_ / "junk.wma", dir_ / "plain.mp3"), log);
  EXPECT_EQ(log.out, "未能为元数据传输打开源文件。\n");
}

}  // namespace
}  // namespace quaverly
