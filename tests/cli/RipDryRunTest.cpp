/*
 * Runs the built quaverly-cli with "rip --dry-run" as a separate process and compares its exit
 * code, output and error text with fixed strings. SetUp makes a new disc image in a temporary
 * folder, Configure writes settings that name this image as the virtual drive, and Rip starts the
 * program with that folder as its configuration root. A test calls Configure before Rip, since
 * SetUp makes the settings folder but not the file in it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/Process.h"
#include "support/TempDir.h"

namespace quaverly::test {
namespace {

namespace fs = std::filesystem;

class RipDryRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three audio tracks and a data track in a second session.
    const auto made = RunProgram({(ProgramDir() / "quaverly-mkdisc").string(), "--out", dir_ / "disc.cue", "--tracks",
                                  "300,450,600", "--data-track", "600"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    fs::create_directories(dir_.path() / "Ondrel/Brondel");
  }
  void Configure(const std::string& general) {
    // The / binds tighter than the +, so dir_ / "disc.cue" is a full path before the pieces are
    // joined. [General] comes last, so the lines of `general` fall into it.
    WriteTextFile(dir_.path() / "Ondrel/Brondel/Brondel.ini",
                  "[VirtualDrive]\nImage=" + dir_ / "disc.cue" + "\n[General]\n" + general);
  }
  ProcessResult Rip(std::vector<std::string> args) {
    // Setting the variable through env changes it for the child only; the test process keeps its
    // own environment.
    std::vector<std::string> argv = {"env", "XDG_CONFIG_HOME=" + dir_.path().string(),
                                     (ProgramDir() / "quaverly-cli").string(), "rip"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv);
  }
  TempDir dir_;
};

TEST_F(RipDryRunTest, DryRunPrintsTheTargetOfEveryTickedTrack) {
  // For track 1, %8 gives 04, %7 gives 01, %1 the artist and %4 the title, and the backslash
  // becomes a folder separator.
  Configure("FileFormatString=%8\\%7 %1 - %4\nRILC=5F 5F 5F 5F 5F 5F 5F 5F 5F 00\nMP3OutputDir=" + dir_ / "music" +
            "\n");
  const std::string out = dir_ / "out";
  // "1,3-4" ticks tracks 1, 3 and 4. The data track 4 is left out with a note, and the exit code
  // stays 0.
  const auto r = Rip({"--dry-run", "--to", "wav", "--out", out, "--tracks", "1,3-4", "--mode", "secure", "--normalize"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The album texts are the disc's defaults so far; the blank code 00 drops
  // the blanks of the values, not those of the template.
  EXPECT_EQ(r.out, out + "/04/01 无艺术家 - 音频轨道01.wav\n" + out + "/04/03 无艺术家 - 音频轨道03.wav\n");
  EXPECT_EQ(r.err, "quaverly-cli rip: Track 4 is a data track and is not ripped\n");

  // Without --out and --to: the settings' output folder and the saved format (MP3).
  const auto defaults = Rip({"--dry-run", "--drive", "0", "--tracks", "2"});
  ASSERT_EQ(defaults.exitCode, 0) << defaults.err;
  EXPECT_EQ(defaults.out, dir_ / "music" + "/04/02 无艺术家 - 音频轨道02.mp3\n");
}

TEST_F(RipDryRunTest, ATemplateOutsideTheFolderIsCutBackWithANote) {
  Configure("FileFormatString=/etc/..\\..\\%7\n");
  const auto r = Rip({"--dry-run", "--to", "ogg", "--out", dir_ / "out", "--tracks", "2"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Of the whole template only the %7 part is left, 02, directly under the output folder.
  EXPECT_EQ(r.out, dir_ / "out" + "/02.ogg\n");
  EXPECT_NE(r.err.find("reaches outside the output folder"), std::string::npos) << r.err;
}

TEST_F(RipDryRunTest, RefusesBadUsage) {
  Configure("");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--dry-run", "--tracks", "0"}, {"--dry-run", "--tracks", "3-1,"},
        {"--dry-run", "--to", "aiff"}, {"--dry-run", "--mode", "fast"}, {"--dry-run", "extra"},
        {"--dry-run", "--drive", "3"}}) {
    const auto r = Rip(args);
    // The message prints args[1], so each list above needs at least two entries.
    EXPECT_EQ(r.exitCode, 2) << args[1] << "\n" << r.err;
  }
  // A well-formed number that the disc lacks gives exit code 1, not the 2 of a usage error.
  const auto missing = Rip({"--dry-run", "--tracks", "9"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "quaverly-cli rip: the disc has no track 9\nquaverly-cli rip: no audio track to rip\n");
}

}  // namespace
}  // namespace quaverly::test
