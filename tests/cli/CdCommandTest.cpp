/*
 * Runs the real quaverly-cli as a child process and checks the text and exit codes of its "cd"
 * commands. Discs come from image files, made by quaverly-mkdisc or WriteGappedDisc, which a
 * Brondel.ini names as the virtual drive. A test therefore makes the image, writes the settings
 * and then runs the program, in that order. Exit code 1 stands for a missing or unusable drive, 2
 * for a bad request.
 */
#include <gtest/gtest.h>

#include "support/GappedDisc.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace quaverly::test {
namespace {

namespace fs = std::filesystem;

class CdCommandTest : public ::testing::Test {
 protected:
  // Going through env sets XDG_CONFIG_HOME for the child alone, so the program reads the settings
  // of this test and not those of the user.
  ProcessResult Cli(std::vector<std::string> args) {
    std::vector<std::string> argv = {"env", "XDG_CONFIG_HOME=" + dir_.path().string(),
                                     (ProgramDir() / "quaverly-cli").string(), "cd"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv);
  }
  void Configure(const std::string& ini) {
    // The folders below XDG_CONFIG_HOME must match the ones the program looks in; otherwise it
    // would not see the virtual drive.
    fs::create_directories(dir_.path() / "Ondrel/Brondel");
    WriteTextFile(dir_.path() / "Ondrel/Brondel/Brondel.ini", ini);
  }
  TempDir dir_;
};

TEST_F(CdCommandTest, PrintsTheVirtualDrivesTableOfContents) {
  const auto made = RunProgram({(ProgramDir() / "quaverly-mkdisc").string(), "--out", dir_ / "disc.cue", "--tracks",
                                "18002,300", "--data-track", "600"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // "/" binds tighter than "+", so the joined path is inserted whole.
  Configure("[VirtualDrive]\nImage=" + dir_ / "disc.cue" + "\n");

  const auto drives = Cli({"drives"});
  ASSERT_EQ(drives.exitCode, 0) << drives.err;
  EXPECT_NE(drives.out.find("    0  ONDREL  VIRTUAL CD-ROM        virtual       ready"), std::string::npos)
      << drives.out;

  const auto toc = Cli({"toc", "--drive", "0"});
  ASSERT_EQ(toc.exitCode, 0) << toc.err;
  // Times are minutes, seconds and frames of 1/75 second: 18002 sectors are 240 seconds and 2
  // frames, hence 4:00.02.
  EXPECT_NE(toc.out.find("    1  audio        0    18001   4:00.02     42338352"), std::string::npos) << toc.out;
  // The audio session ends 11,400 sectors before the data track.
  EXPECT_NE(toc.out.find("    2  audio    18002    18301   0:04.00       703248"), std::string::npos) << toc.out;
  // The audio ends before sector 18302, and 18302 + 11400 = 29702.
  EXPECT_NE(toc.out.find("    3  data     29702    30301   0:08.00"), std::string::npos) << toc.out;
  EXPECT_NE(toc.out.find("disc id: "), std::string::npos);
  EXPECT_NE(toc.out.find("volume id: "), std::string::npos);
  // The length runs to the end of the data track: (30302 + 150) / 75 = 406 whole seconds.
  EXPECT_NE(toc.out.find("disc seconds: 406\n"), std::string::npos) << toc.out;

  // Drives count from 0, so with a single drive number 1 does not exist.
  const auto bad = Cli({"toc", "--drive", "1"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("no drive 1"), std::string::npos);
}

TEST_F(CdCommandTest, TocShowsTheMusicBrainzDiscIdOfTheAudioSession) {
  // Offsets 150 15363 32314 46592 63414 80489, lead-out 95462, then a data session.
  const auto made = RunProgram({(ProgramDir() / "quaverly-mkdisc").string(), "--out", dir_ / "disc.cue", "--tracks",
                                "15213,16951,14278,16822,17075,14973", "--data-track", "600"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  Configure("[VirtualDrive]\nImage=" + dir_ / "disc.cue" + "\n");
  const auto toc = Cli({"toc"});
  ASSERT_EQ(toc.exitCode, 0) << toc.err;
  EXPECT_NE(toc.out.find("musicbrainz disc id: 49HHV7Eb8UKF3aQiNmu1GR8vKTY-\n"), std::string::npos) << toc.out;
}

TEST_F(CdCommandTest, TocShowsPregapsIsrcsPreEmphasisAndTheCatalogueNumber) {
  // Each track gives its pregap and length in sectors, then its ISRC and pre-emphasis.
  WriteGappedDisc(dir_.path() / "disc.cue", {{0, 400, "GBAYE0601498", true}, {32, 300}, {150, 300, "USRC17607839"}},
                  "0724384260927");
  Configure("[VirtualDrive]\nImage=" + dir_ / "disc.cue" + "\n");
  const auto toc = Cli({"toc"});
  ASSERT_EQ(toc.exitCode, 0) << toc.err;
  // A pregap counts towards the track before it. Track 1 has 400 sectors and the 32 before track
  // 2, so it ends at 431; track 2 has 300 and the next 150, so it runs from 432 to 881. The 432
  // sectors of track 1 are 5 seconds and 57 frames.
  for (const char* row : {"    1  audio        0      431   0:05.57      1013712       0  GBAYE0601498  yes\n",
                          "    2  audio      432      881   0:06.00      1056048      32  -             no\n",
                          "    3  audio      882     1181   0:04.00       703248     150  USRC17607839  no\n",
                          "mcn: 0724384260927\n"})
    EXPECT_NE(toc.out.find(row), std::string::npos) << row << toc.out;

  const auto json = Cli({"toc", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  // The same values as in the table, but a missing ISRC is an empty string here and "-" there.
  EXPECT_NE(json.out.find(
                "\"lead_out\": 1182, \"mcn\": \"0724384260927\", \"tracks\": ["
                "{\"track\": 1, \"start\": 0, \"end\": 431, \"pregap\": 0, \"isrc\": \"GBAYE0601498\", "
                "\"preemphasis\": true, \"data\": false}, "
                "{\"track\": 2, \"start\": 432, \"end\": 881, \"pregap\": 32, \"isrc\": \"\", "
                "\"preemphasis\": false, \"data\": false}, "
                "{\"track\": 3, \"start\": 882, \"end\": 1181, \"pregap\": 150, \"isrc\": \"USRC17607839\", "
                "\"preemphasis\": false, \"data\": false}]}\n"),
            std::string::npos)
      << json.out;
  EXPECT_EQ(json.out.rfind("{\"discid\": \"", 0), 0u) << json.out;
}

TEST_F(CdCommandTest, ReportsWhenThereIsNoDrive) {
  // A real drive would be found when no virtual one is set, and the expected message would not
  // appear.
  if (fs::exists("/dev/sr0")) GTEST_SKIP() << "this machine has a CD drive";
  Configure("[General]\n");
  const auto r = Cli({"toc"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "quaverly-cli: no CD drive found\n");
  EXPECT_EQ(Cli({"eject"}).exitCode, 2);
}

TEST_F(CdCommandTest, SaysWhyTheVirtualDrivesImageIsUnusable) {
  if (fs::exists("/dev/sr0")) GTEST_SKIP() << "this machine has a CD drive";
  // The sheet itself is well formed, but its BIN file does not exist. The FILE line is the second
  // one, which is the ":2:" in the expected message.
  WriteTextFile(dir_.path() / "disc.cue", "REM a sheet\nFILE \"gone.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  Configure("[VirtualDrive]\nImage=" + dir_ / "disc.cue" + "\n");
  const std::string reason = "virtual drive not available: " + dir_ / "disc.cue" + ":2: cannot open " + dir_ / "gone.bin";
  const std::vector<std::vector<std::string>> commands = {
      {"cd", "drives"}, {"cd", "toc"}, {"cd", "info"},
      {"cd", "extract", "--track", "1", dir_ / "out.wav"}, {"rip", "--out", dir_.path().string()}};
  // The command line is built here because Cli() puts "cd" in front, and "rip" is a command of its
  // own.
  for (const auto& command : commands) {
    std::vector<std::string> argv = {"env", "XDG_CONFIG_HOME=" + dir_.path().string(),
                                     (ProgramDir() / "quaverly-cli").string()};
    argv.insert(argv.end(), command.begin(), command.end());
    const auto r = RunProgram(argv);
    EXPECT_EQ(r.exitCode, 1) << command[1];
    EXPECT_NE(r.err.find(reason), std::string::npos) << command[1] << ": " << r.err;
  }
}

}  // namespace
}  // namespace quaverly::test
