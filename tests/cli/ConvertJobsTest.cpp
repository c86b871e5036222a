// quaverly-cli convert --jobs: the same log, files and exit status as one
// file after another.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/Process.h"
#include "support/TempDir.h"
#include "support/WavFixture.h"

namespace quaverly {
namespace {
namespace fs = std::filesystem;

// Running through env gives the child its own settings and data folders below the test's home, so
// the user's own do not enter the run. The caller's arguments follow the fixed words because those
// are inserted at the front.
test::ProcessResult Cli(const test::TempDir& home, std::vector<std::string> args) {
  args.insert(args.begin(), {"env", "XDG_CONFIG_HOME=" + (home / "config"), "XDG_DATA_HOME=" + (home / "data"),
                             (test::ProgramDir() / "quaverly-cli").string(), "convert"});
  return test::RunProgram(args);
}

// The printed lines less the status lines, whose place among the files'
// lines depends on timing; `out` replaced by a fixed name.
std::string LogLines(const std::string& printed, const std::string& out) {
  std::istringstream in(printed);
  std::string line, kept;
  while (std::getline(in, line)) {
    if (line.rfind("正在转换", 0) == 0) continue;
    // The search starts over after each replacement; it ends because OUT does not itself contain
    // the path being replaced.
    for (std::size_t at; (at = line.find(out)) != std::string::npos;) line.replace(at, out.size(), "OUT");
    kept += line + "\n";
  }
  return kept;
}

TEST(CliConvertJobs, SameLogFilesAndStatusAsOneAtATime) {
  test::TempDir home;
  std::vector<std::string> sources;
  for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"}) {
    sources.push_back(home / name);
    test::WriteWav(sources.back(), 22050, 2, test::MakeTone(22050, 2, 22050 * 2));
  }
  // This replaces the valid tone just written to c.wav, so four sources give three finished files
  // and one failure.
  test::WriteTextFile(home.path() / "c.wav", "not a WAV file");
  std::string logs[2];
  int index = 0;
  for (const char* jobs : {"1", "3"}) {
    // Each run writes to its own folder, out1 or out3, so the second meets no files left by the
    // first; LogLines hides the difference in the path.
    const std::string out = home / (std::string("out") + jobs);
    std::vector<std::string> args = {"--jobs", jobs, "--to", "mp3", "--out", out, "--"};
    args.insert(args.end(), sources.begin(), sources.end());
    const test::ProcessResult r = Cli(home, args);
    EXPECT_EQ(r.exitCode, 1) << jobs;  // c.wav failed
    EXPECT_NE(r.out.find("转换结束: 已完成:3，失败:1。"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(fs::path(out) / "d.mp3"));
    EXPECT_FALSE(fs::exists(fs::path(out) / "c.mp3"));
    logs[index++] = LogLines(r.out, out);
  }
  EXPECT_EQ(logs[1], logs[0]);
  EXPECT_NE(logs[0].find("a.wav\n到: OUT/a.mp3\n转换完成!"), std::string::npos) << logs[0];

  // These values must be refused as usage errors with status 2, apart from the 1 that a failed
  // file gives above.
  for (const char* bad : {"0", "33", "two", ""}) {
    const test::ProcessResult r = Cli(home, {"--jobs", bad, sources[0]});
    EXPECT_EQ(r.exitCode, 2) << bad;
    EXPECT_NE(r.err.find("--jobs"), std::string::npos) << bad;
  }
}

}  // namespace
}  // namespace quaverly
