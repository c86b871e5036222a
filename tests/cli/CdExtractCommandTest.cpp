/*
 * Extracts tracks of a generated two-track image through the real quaverly-cli and compares the
 * result with the bytes of the image. SetUp makes the disc, and each test then calls Configure,
 * which names it as the virtual drive and can add read faults or delays, before it runs the
 * program. The cases cover clean reads, bad sectors, an interrupt and wrong arguments, and look
 * each time at which files remain.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/Process.h"
#include "support/TempDir.h"

namespace quaverly::test {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t kSector = 2352;

class CdExtractCommandTest : public ::testing::Test {
 protected:
  // ASSERT_EQ returns from the function, which a constructor does not permit; failing here also
  // keeps the test body from running without a disc.
  void SetUp() override {
    const auto made = RunProgram({(ProgramDir() / "quaverly-mkdisc").string(), "--out", dir_ / "disc.cue",
                                  "--tracks", "400,300", "--seed", "4"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }
  void Configure(const std::string& faults) {
    fs::create_directories(dir_.path() / "Ondrel/Brondel");
    // The faults follow directly in the [VirtualDrive] section, so they must be keys of that
    // section, each ending in a newline.
    WriteTextFile(dir_.path() / "Ondrel/Brondel/Brondel.ini",
                  "[VirtualDrive]\nImage=" + dir_ / "disc.cue" + "\n" + faults);
  }
  ProcessResult Extract(std::vector<std::string> args) {
    std::vector<std::string> argv = {"env", "XDG_CONFIG_HOME=" + dir_.path().string(),
                                     (ProgramDir() / "quaverly-cli").string(), "cd", "extract"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv);
  }
  // Track 2's bytes cut from the BIN file.
  std::string Track2() const {
    std::ifstream in(dir_.path() / "disc.bin", std::ios::binary);
    std::string bin((std::istreambuf_iterator<char>(in)), {});
    // Track 1 fills the first 400 sectors, so track 2 starts at byte 940800 and is 705600 bytes
    // long.
    return bin.substr(400 * kSector, 300 * kSector);
  }
  TempDir dir_;
};

TEST_F(CdExtractCommandTest, WritesTheTracksPcmInBothModes) {
  if (!HaveProgram("sox")) GTEST_SKIP() << "needs sox";
  Configure("");
  for (const std::string mode : {"jitter", "secure"}) {
    const std::string out = dir_ / (mode + ".wav");
    const auto r = Extract({"--mode", mode, "--track", "2", out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("jitter errors: 0\n"), std::string::npos) << r.out;
    const auto info = RunProgram({"soxi", out});
    EXPECT_NE(info.out.find("Sample Rate    : 44100"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Channels       : 2"), std::string::npos);
    EXPECT_NE(info.out.find("Precision      : 16-bit"), std::string::npos);
    // Raw output has no WAV header, which leaves just the samples to compare.
    const auto pcm = RunProgram({"sox", out, "-t", "raw", "-"});
    // Compared inside EXPECT_TRUE so that a failure does not print some 700 kB of binary data.
    EXPECT_TRUE(pcm.out == Track2()) << mode;
  }
  // The target is never replaced unless asked; nothing is left behind.
  const auto again = Extract({"--track", "2", dir_ / "jitter.wav"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(Extract({"--overwrite", "--track", "2", dir_ / "jitter.wav"}).exitCode, 0);
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir_.path())) files += e.path().extension() == ".wav";
  // One file for each mode; a further one would be a leftover of the refused or the repeated run.
  EXPECT_EQ(files, 2u);
}

TEST_F(CdExtractCommandTest, ErrorSectorsPrintTheirRangesAndExitOne) {
  // Sectors count from the start of the disc: track 2 covers 400 to 699, so both bad ones lie
  // inside it.
  Configure("ErrorSectors=500-501\n");
  const auto r = Extract({"--track", "2", dir_ / "t.wav"});
  EXPECT_EQ(r.exitCode, 1);
  // Both ranges are 26 sectors long and contain 500 and 501. They overlap and are still reported
  // one by one, not merged.
  EXPECT_NE(r.out.find("jitter errors: 2\nuncorrected: sectors 476-501\nuncorrected: sectors 495-520\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(fs::exists(dir_.path() / "t.wav"));  // what was read, with the gaps named
}

TEST_F(CdExtractCommandTest, InterruptRemovesThePartialFile) {
  // 400 sectors at 20 ms each, which leaves time for the signal to arrive in mid-track.
  Configure("SectorDelayUs=20000\n");  // about eight seconds a track
  // Ctrl+C once the extraction has started, that is once its partial file exists.
  const std::string script =
      "\"$0\" \"$@\" & pid=$!; n=0\n"
      "while [ -z \"$(ls -A \"$DIR\" | grep part)\" ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n+1)); done\n"
      "kill -INT $pid; wait $pid\n";
  for (const std::string mode : {"jitter", "secure"}) {
    const auto r = RunProgram({"env", "XDG_CONFIG_HOME=" + dir_.path().string(), "DIR=" + dir_.path().string(), "sh",
                               "-c", script, (ProgramDir() / "quaverly-cli").string(), "cd", "extract", "--mode", mode,
                               "--track", "1", dir_ / "t.wav"});
    // 130 is 128 plus 2, the number of SIGINT, as shells report it.
    EXPECT_EQ(r.exitCode, 130) << mode << r.err;
    EXPECT_NE(r.err.find("stopped by Ctrl+C"), std::string::npos) << r.err;
  }
  // Checked after both modes, so neither may leave a finished or a partial file.
  for (const auto& e : fs::directory_iterator(dir_.path())) {
    EXPECT_NE(e.path().extension(), ".wav") << e.path();
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
  }
}

TEST_F(CdExtractCommandTest, BadUsageExitsTwo) {
  Configure("");
  // In turn: no output file, no track, a track the disc lacks, an unknown mode, a paranoia level
  // that is refused, and a drive that does not exist.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--track", "2"}, {dir_ / "a.wav"}, {"--track", "9", dir_ / "a.wav"}, {"--mode", "fast", "--track", "1", dir_ / "a.wav"},
           {"--paranoia", "4", "--track", "1", dir_ / "a.wav"}, {"--drive", "3", "--track", "1", dir_ / "a.wav"}}) {
    const auto r = Extract(args);
    EXPECT_EQ(r.exitCode, 2) << r.err;
  }
  // Bad arguments must be noticed before the output file is created.
  EXPECT_FALSE(fs::exists(dir_.path() / "a.wav"));
}

}  // namespace
}  // namespace quaverly::test
