#include <gtest/gtest.h>

#include "support/Process.h"
#include "support/TempDir.h"
#include "support/WavFixture.h"

namespace quaverly {
namespace {

// Runs quaverly-cli with its settings in a private folder.
test::ProcessResult Cli(const test::TempDir& home, std::vector<std::string> args) {
  args.insert(args.begin(), {"env", "XDG_CONFIG_HOME=" + (home / "config"), "XDG_DATA_HOME=" + (home / "data"),
                             (test::ProgramDir() / "quaverly-cli").string()});
  return test::RunProgram(args);
}

TEST(CliConvert, HelpAndUsageErrors) {
  test::TempDir home;
  const auto top = Cli(home, {"--help"});
  EXPECT_EQ(top.exitCode, 0);
  EXPECT_NE(top.out.find("convert"), std::string::npos);
  const auto help = Cli(home, {"convert", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("--existing"), std::string::npos);

  const std::vector<std::vector<std::string>> bad = {
      {"convert", "--frobnicate", "x.wav"}, {"convert", "--to", "flac", "x.wav"},
      {"convert", "--bitrate", "100", "x.wav"}, {"convert", "--existing"}, {"convert"}, {"nonsense"}};
  for (const auto& args : bad) {
    const auto r = Cli(home, args);
    EXPECT_EQ(r.exitCode, 2) << args[1];
    EXPECT_FALSE(r.err.empty()) << args[1];
  }
}

TEST(CliConvert, ConvertsPrintsTheLogAndReportsMissingFiles) {
  test::TempDir home;
  const std::string dashed = home / "-x.wav";
  test::WriteWav(dashed, 8000, 1, test::MakeTone(8000, 1, 800));
  const auto ok = Cli(home, {"convert", "--to", "wav", "--out", home / "out/sub", "--", dashed});
  EXPECT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_TRUE(std::filesystem::exists(home.path() / "out/sub/-x.wav"));
  EXPECT_NE(ok.out.find("转换完成!"), std::string::npos);
  EXPECT_NE(ok.out.find("转换结束: 已完成:1，失败:0。"), std::string::npos);

  const auto missing = Cli(home, {"convert", "--to", "wav", "--out", home / "out", "--", dashed, home / "nope.wav"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("nope.wav"), std::string::npos);

  test::WriteTextFile(home.path() / "file", "");
  const auto badOut = Cli(home, {"convert", "--to", "wav", "--out", home / "file/sub", "--", dashed});
  EXPECT_EQ(badOut.exitCode, 1);
  EXPECT_NE(badOut.err.find("output folder"), std::string::npos);
}

}  // namespace
}  // namespace quaverly
