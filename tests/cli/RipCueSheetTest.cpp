/*
 * Rips generated discs with pregaps, ISRCs, pre-emphasis and hidden audio before track 1, then
 * checks the CUE sheet written beside the tracks. The sheet is parsed back into files and index
 * positions, and these are turned into disc sectors using the real sizes of the WAV files. The
 * joined audio of those files is compared with the audio the disc was generated from, so a lost,
 * doubled or misplaced sector shows up. One fixture does the rip and keeps the process result for
 * the tests to look at; the output folder has to be emptied between two rips in one test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <tuple>
#include <sstream>

#include "support/GappedDisc.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace quaverly::test {
namespace {

namespace fs = std::filesystem;
constexpr int32_t kSector = 2352;

// A CUE sheet as read back: the files in order and where each index lies.
struct ReadSheet {
  // `file` counts from 0 into `files`, whereas `track` and `index` are the numbers written in the
  // sheet.
  struct Index {
    int track, index;
    std::size_t file;
    int32_t offset;  // sectors into the file
  };
  std::vector<std::string> files;
  std::vector<Index> indexes;
  std::map<int, int32_t> pregapLines;  // PREGAP, per track
  std::vector<std::string> lines;
};

// Expects two digits in each field of mm:ss:ff, with 75 sectors to the second: "00:06:00" is 450.
int32_t Sectors(const std::string& msf) {
  return (std::stoi(msf.substr(0, 2)) * 60 + std::stoi(msf.substr(3, 2))) * 75 + std::stoi(msf.substr(6, 2));
}

// A FILE or TRACK line holds for the INDEX lines after it until the next one of its kind. The
// track number survives a FILE line, so a track may have INDEX 00 in one file and INDEX 01 in the
// next.
ReadSheet ParseSheet(const std::string& text) {
  ReadSheet sheet;
  std::istringstream in(text);
  int track = -1;
  for (std::string line; std::getline(in, line);) {
    sheet.lines.push_back(line);
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "FILE") {
      // Cuts from the first quote to the last, so names with spaces stay whole.
      const auto open = line.find('"'), close = line.rfind('"');
      sheet.files.push_back(line.substr(open + 1, close - open - 1));
    } else if (word == "TRACK") {
      words >> track;
    } else if (word == "INDEX") {
      int index;
      std::string msf;
      words >> index >> msf;
      // Needs a FILE line before it; with no files yet the subtraction would wrap around.
      sheet.indexes.push_back({track, index, sheet.files.size() - 1, Sectors(msf)});
    } else if (word == "PREGAP") {
      words >> word;
      sheet.pregapLines[track] = Sectors(word);
    }
  }
  return sheet;
}

std::string Audio(const std::vector<GappedTrack>& tracks) {
  const std::vector<uint8_t> audio = GappedDiscAudio(tracks);
  return {audio.begin(), audio.end()};
}

// The sample bytes of a WAV file.
std::string WavData(const fs::path& file) {
  const std::string bytes = ReadTextFile(file);
  // Chunks begin after the 12-byte RIFF header, and each has an 8-byte header of its own. Walking
  // them finds the data even if other chunks come before it.
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    // The size is little-endian. Going through uint8_t stops bytes above 127 from being
    // sign-extended, and the top byte is widened to 32 bits before its shift by 24 so that it
    // cannot overflow an int.
    const uint32_t size = static_cast<uint8_t>(bytes[at + 4]) | static_cast<uint8_t>(bytes[at + 5]) << 8 |
                          static_cast<uint8_t>(bytes[at + 6]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 7])) << 24;
    if (bytes.compare(at, 4, "data") == 0) return bytes.substr(at + 8, size);
    // Chunks of odd size are padded to an even one: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
    at += 8 + size + (size & 1);
  }
  return {};
}

class RipCueSheetTest : public ::testing::Test {
 protected:
  // Rips `tracks` as WAV; the sheet's path, or empty.
  fs::path Rip(const std::vector<GappedTrack>& tracks, const std::string& catalog = {},
               const std::vector<std::string>& extra = {}, int exitCode = 0) {
    WriteGappedDisc(dir_.path() / "disc.cue", tracks, catalog);
    fs::create_directories(dir_.path() / "Ondrel/Brondel");
    WriteTextFile(dir_.path() / "Ondrel/Brondel/Brondel.ini", "[AccurateRip]\nLookup=0\n[VirtualDrive]\nImage=" + dir_ / "disc.cue" +
                                                                  "\n[General]\nTempDir=" + dir_ / "tmp" + "\n");
    std::vector<std::string> argv = {"env", "XDG_CONFIG_HOME=" + dir_.path().string(),
                                     "XDG_DATA_HOME=" + (dir_.path() / "data").string(),
                                     (ProgramDir() / "quaverly-cli").string(), "rip", "--out", out_.string(), "--to", "wav"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    result_ = RunProgram(argv);
    // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
    EXPECT_EQ(result_.exitCode, exitCode) << result_.err;
    // A refused rip may leave no output folder, and iterating over a missing one would throw.
    if (!fs::exists(out_)) return {};
    // Returns the first sheet met in unspecified order, so one left over from an earlier rip could
    // be taken for the new one.
    for (const auto& e : fs::recursive_directory_iterator(out_))
      if (e.path().extension() == ".cue") return e.path();
    return {};
  }
  // The files of the sheet, concatenated.
  static std::string Concatenated(const fs::path& cue, const ReadSheet& sheet) {
    std::string all;
    for (const std::string& f : sheet.files) all += WavData(cue.parent_path() / f);
    return all;
  }
  // Where the sheet puts track/index on the disc, counted from the first file's start.
  static int32_t DiscSector(const fs::path& cue, const ReadSheet& sheet, int track, int index) {
    // Gives -1 when the sheet has no such index, which the tests use to prove that an INDEX 00 is
    // absent.
    for (const auto& i : sheet.indexes) {
      if (i.track != track || i.index != index) continue;
      int32_t before = 0;
      // Adds the lengths of all files before the one holding the index. If the first file has 332
      // sectors, an index at offset 0 of the second lies at sector 332.
      for (std::size_t f = 0; f < i.file; ++f)
        before += static_cast<int32_t>(WavData(cue.parent_path() / sheet.files[f]).size() / kSector);
      return before + i.offset;
    }
    return -1;
  }

  // Declared before out_, which is initialised from its path.
  TempDir dir_;
  fs::path out_ = dir_.path() / "out";
  ProcessResult result_;
};

TEST_F(RipCueSheetTest, TheSheetGivesTheDiscsLayoutAndTheTracksHoldEverySample) {
  // The pregaps cover none at all, a short one with ISRC and pre-emphasis, two full seconds and a
  // single sector.
  const std::vector<GappedTrack> tracks = {
      {0, 300}, {32, 200, "GBAYE0601498", true}, {150, 250}, {1, 100}, {0, 80}};
  const fs::path cue = Rip(tracks, "0724384260927");
  ASSERT_FALSE(cue.empty()) << result_.err;
  EXPECT_EQ(cue.filename(), "无艺术家 - 无标题.cue");
  const ReadSheet sheet = ParseSheet(ReadTextFile(cue));
  ASSERT_EQ(sheet.files.size(), tracks.size());
  EXPECT_TRUE(Concatenated(cue, sheet) == Audio(tracks)) << "the files differ from the image";

  // `at` walks along the disc by pregap and length: track 2 has its INDEX 00 at 300 and INDEX 01
  // at 332, track 3 at 532 and 682.
  int32_t at = 0;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const int n = static_cast<int>(i) + 1;
    SCOPED_TRACE(n);
    if (tracks[i].pregap > 0) EXPECT_EQ(DiscSector(cue, sheet, n, 0), at);
    else EXPECT_EQ(DiscSector(cue, sheet, n, 0), -1);
    at += tracks[i].pregap;
    EXPECT_EQ(DiscSector(cue, sheet, n, 1), at);
    at += tracks[i].length;
  }
  // Whole lines are compared, so the indentation is part of what is checked.
  for (const char* line : {"CATALOG 0724384260927", "    ISRC GBAYE0601498", "    FLAGS PRE", "TITLE \"无标题\""})
    EXPECT_NE(std::find(sheet.lines.begin(), sheet.lines.end(), line), sheet.lines.end()) << line;
  EXPECT_EQ(sheet.lines[0].rfind("REM DISCID ", 0), 0u);
  EXPECT_EQ(sheet.lines[1].rfind("REM COMMENT \"Quaverly ", 0), 0u);
  // The rip log beside it records the same layout.
  const std::string log = ReadTextFile(fs::path(cue).replace_extension(".log"));
  // The rows show track, pregap, ISRC and pre-emphasis; a track without an ISRC gets a dash.
  for (const char* text : {"Layout (Q sub-channel)\n", "      2      32  GBAYE0601498  yes\n", "      3     150  -             no\n", "MCN: 0724384260927\n"})
    EXPECT_NE(log.find(text), std::string::npos) << text << log;
}

TEST_F(RipCueSheetTest, AudioBeforeTrackOneIsRippedAsTrackZeroAndSilenceIsSkipped) {
  {
    // The 450 sectors before track 1 hold sound, so they become a file of their own, numbered 00
    // and first in the sheet. Track 1 then has INDEX 00 at 0 and INDEX 01 at 450.
    const std::vector<GappedTrack> tracks = {{450, 300}, {10, 200}};
    const fs::path cue = Rip(tracks);
    ASSERT_FALSE(cue.empty()) << result_.err;
    const ReadSheet sheet = ParseSheet(ReadTextFile(cue));
    ASSERT_EQ(sheet.files.size(), 3u);
    EXPECT_EQ(fs::path(sheet.files[0]).filename().string().rfind("00-", 0), 0u) << sheet.files[0];
    EXPECT_TRUE(Concatenated(cue, sheet) == Audio(tracks));
    EXPECT_EQ(DiscSector(cue, sheet, 1, 0), 0);
    EXPECT_EQ(DiscSector(cue, sheet, 1, 1), 450);
  }
  // Clears the first sheet and its three files, so Rip can only find the new ones.
  fs::remove_all(out_);
  {
    const std::vector<GappedTrack> tracks = {{450, 300, "", false, true}, {10, 200}};
    const fs::path cue = Rip(tracks);
    ASSERT_FALSE(cue.empty()) << result_.err;
    EXPECT_NE(result_.err.find("the 450 sectors before track 1 are digital silence and are not ripped"),
              std::string::npos)
        << result_.err;
    const ReadSheet sheet = ParseSheet(ReadTextFile(cue));
    ASSERT_EQ(sheet.files.size(), 2u);
    // The silence has no file, but a PREGAP line keeps its length, so the layout of the disc is
    // not lost.
    EXPECT_EQ(sheet.pregapLines.at(1), 450);
    // The image's audio is compared from sector 450 on, as the silent part was left out of the
    // files.
    EXPECT_TRUE(Concatenated(cue, sheet) == Audio(tracks).substr(450 * kSector));
  }
}

TEST_F(RipCueSheetTest, TracksNameTheHiddenTrackAsZeroOnlyWhenItHoldsAudio) {
  const std::vector<GappedTrack> tracks = {{450, 300}, {10, 200}, {5, 100}};
  const fs::path cue = Rip(tracks, "", {"--tracks", "0,2"});
  ASSERT_FALSE(cue.empty()) << result_.err;
  const ReadSheet sheet = ParseSheet(ReadTextFile(cue));
  ASSERT_EQ(sheet.files.size(), 2u);
  EXPECT_EQ(fs::path(sheet.files[0]).filename().string().rfind("00-", 0), 0u) << sheet.files[0];
  EXPECT_EQ(fs::path(sheet.files[1]).filename().string().rfind("02-", 0), 0u) << sheet.files[1];
  // Track zero holds exactly the sectors before track 1 and none of track 1 itself.
  EXPECT_TRUE(WavData(cue.parent_path() / sheet.files[0]) == Audio(tracks).substr(0, 450 * kSector));
  fs::remove_all(out_);

  // Asking for track 0 is refused with status 2 when the space before track 1 is silent, and
  // likewise below when there is no such space.
  EXPECT_TRUE(Rip({{450, 300, "", false, true}, {10, 200}}, "", {"--tracks", "0,1"}, 2).empty());
  EXPECT_NE(result_.err.find("quaverly-cli rip: --tracks names track 0, but the disc holds no audio before track 1\n"),
            std::string::npos)
      << result_.err;
  EXPECT_TRUE(Rip({{0, 300}, {10, 200}}, "", {"--tracks", "0"}, 2).empty());
}

TEST_F(RipCueSheetTest, AnImageRipIsTheDiscsAudioInOneFileWithItsIndexes) {
  // The first pregap is silent here too, but an image keeps it, so the file equals the disc's
  // audio from its first sector.
  const std::vector<GappedTrack> tracks = {{40, 300, "", false, true}, {32, 200}, {150, 250}};
  const fs::path cue = Rip(tracks, "", {"--image"});
  ASSERT_FALSE(cue.empty()) << result_.err;
  const ReadSheet sheet = ParseSheet(ReadTextFile(cue));
  ASSERT_EQ(sheet.files.size(), 1u);
  EXPECT_EQ(fs::path(sheet.files[0]).stem(), cue.stem());
  EXPECT_TRUE(WavData(cue.parent_path() / sheet.files[0]) == Audio(tracks));
  // Running sums of the layout: 40 + 300 = 340, + 32 = 372, + 200 = 572, + 150 = 722.
  const std::vector<std::tuple<int, int, int32_t>> indexes = {{1, 0, 0}, {1, 1, 40}, {2, 0, 340}, {2, 1, 372},
                                                                {3, 0, 572}, {3, 1, 722}};
  for (const auto& [track, index, sector] : indexes) EXPECT_EQ(DiscSector(cue, sheet, track, index), sector);
}

TEST_F(RipCueSheetTest, NoSheetWhenTheSettingsSayNo) {
  // Sets up the run by hand, since the fixture's Rip writes settings without WriteCueSheet.
  WriteGappedDisc(dir_.path() / "disc.cue", {{0, 100}, {5, 100}});
  fs::create_directories(dir_.path() / "Ondrel/Brondel");
  WriteTextFile(dir_.path() / "Ondrel/Brondel/Brondel.ini", "[AccurateRip]\nLookup=0\n[VirtualDrive]\nImage=" + dir_ / "disc.cue" +
                                                                "\n[General]\nWriteCueSheet=0\nTempDir=" + dir_ / "tmp" + "\n");
  const auto r = RunProgram({"env", "XDG_CONFIG_HOME=" + dir_.path().string(),
                             "XDG_DATA_HOME=" + (dir_.path() / "data").string(), (ProgramDir() / "quaverly-cli").string(),
                             "rip", "--out", out_.string(), "--to", "wav"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const auto& e : fs::recursive_directory_iterator(out_)) EXPECT_NE(e.path().extension(), ".cue");
}

}  // namespace
}  // namespace quaverly::test
