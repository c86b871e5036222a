#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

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

// Waits up to ten seconds for the hidden file a target of `stem` is written to.
bool WaitForTemporaryFile(const std::filesystem::path& folder, const std::string& stem) {
  for (int i = 0; i < 1000; ++i) {
    for (const auto& e : std::filesystem::directory_iterator(folder))
      if (e.path().filename().string().rfind("." + stem + ".", 0) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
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
      {"convert", "--frobnicate", "x.wav"}, {"convert", "--to", "aiff", "x.wav"}, {"convert", "--flac-level", "9", "x.wav"},
      {"convert", "--opus-bitrate", "5", "x.wav"},
      {"convert", "--bitrate", "100", "x.wav"}, {"convert", "--existing"}, {"convert"}, {"nonsense"}};
  for (const auto& args : bad) {
    const auto r = Cli(home, args);
    EXPECT_EQ(r.exitCode, 2) << args[1];
    EXPECT_FALSE(r.err.empty()) << args[1];
  }
}

// FFmpeg's libraries bring over a hundred shared libraries with them and
// libcurl thirty: only a run that decodes or encodes through FFmpeg maps it,
// and none of these makes a request.
TEST(CliConvert, OnlyARunThroughFfmpegLoadsIt) {
  test::TempDir home;
  const std::string wav = home / "in.wav";
  test::WriteWav(wav, 44100, 2, test::MakeTone(44100, 2, 4410));
  const auto loadsFfmpeg = [&](std::vector<std::string> args) {
    // The dynamic loader names every library it maps.
    args.insert(args.begin(), {"env", "LD_DEBUG=files", "XDG_CONFIG_HOME=" + (home / "config"),
                               (test::ProgramDir() / "quaverly-cli").string()});
    const test::ProcessResult r = test::RunProgram(args);
    EXPECT_EQ(r.exitCode, 0) << args[4];
    EXPECT_EQ(r.err.find("libcurl.so"), std::string::npos) << args[4];
    return r.err.find("libavformat.so") != std::string::npos;
  };
  EXPECT_FALSE(loadsFfmpeg({"--help"}));
  EXPECT_FALSE(loadsFfmpeg({"convert", "--to", "flac", "--quiet", "--out", home / "flac", wav}));
  EXPECT_FALSE(loadsFfmpeg({"info", wav}));
  EXPECT_TRUE(loadsFfmpeg({"convert", "--to", "wav", "--quiet", "--out", home / "back", home / "flac/in.flac"}));
  EXPECT_TRUE(test::ReadWav(home / "back/in.wav").items == test::ReadWav(wav).items);
}

// Every verb and sub-verb answers --help (also after other arguments) with
// its text on standard output and exit status 0; the ones that run long
// say what Ctrl+C does.
TEST(CliHelp, EveryVerbAndSubVerbAnswersHelp) {
  test::TempDir home;
  struct Case {
    std::vector<std::string> args;
    bool saysCtrlC;
  };
  const std::vector<Case> cases = {
      {{"convert", "--help"}, true},          {{"convert", "--to", "mp3", "-h"}, true},
      {{"rip", "--help"}, true},              {{"cd", "--help"}, true},
      {{"cd", "extract", "--help"}, true},    {{"cd", "extract", "--track", "1", "-h"}, true},
      {{"cd", "drives", "--help"}, false},    {{"cd", "toc", "--drive", "0", "--help"}, false},
      {{"cd", "info", "--help"}, false},      {{"cd", "info", "--remote", "-h"}, false},
      {{"info", "--help"}, false},            {{"tag", "--help"}, false},
      {{"rename", "--help"}, false},          {{"encoders", "--help"}, false},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    const auto r = Cli(home, c.args);
    EXPECT_EQ(r.exitCode, 0) << line << r.err;
    EXPECT_EQ(r.out.rfind("Usage: quaverly-cli " + c.args[0], 0), 0u) << line << r.out;
    EXPECT_EQ(r.err, "") << line;
    if (c.saysCtrlC) {
      EXPECT_NE(r.out.find("second Ctrl+C"), std::string::npos) << line;
    }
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

// Ctrl+C in mid-file acts as Stop: no partial file, no further file, the
// summary printed, exit status 130.
TEST(CliConvert, InterruptStopsTheJobAndLeavesNothingPartial) {
  test::TempDir home;
  const std::string first = home / "first.wav", second = home / "second.wav";
  test::WriteWav(first, 44100, 2, test::MakeTone(44100, 2, 44100 * 120));
  test::WriteWav(second, 8000, 1, test::MakeTone(8000, 1, 800));
  const std::filesystem::path out = home.path() / "out";
  std::filesystem::create_directories(out);
  const std::string cli = (test::ProgramDir() / "quaverly-cli").string();
  const std::string stdoutFile = home / "stdout", config = "XDG_CONFIG_HOME=" + (home / "config");

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    // One file at a time, so that the second has not started yet.
    ::execl("/usr/bin/env", "env", config.c_str(), cli.c_str(), "convert", "--jobs", "1", "--to", "mp3", "--out",
            out.c_str(), "--", first.c_str(), second.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Interrupt once the first target is being written.
  EXPECT_TRUE(WaitForTemporaryFile(out, "first"));
  ::kill(child, SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_TRUE(std::filesystem::is_empty(out));
  const std::string printed = test::ReadTextFile(stdoutFile);
  EXPECT_NE(printed.find("转换失败! (Conversion stopped)"), std::string::npos) << printed;
  EXPECT_NE(printed.find("转换结束: 已完成:0，失败:1。"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("second"), std::string::npos) << printed;
}

// A target's own name appears only when its file is complete: while a long
// source converts the output folder holds only the hidden temporary file,
// and a conversion killed outright leaves nothing under the target's name.
TEST(CliConvert, NoFileUnderTheTargetsNameUntilItIsComplete) {
  test::TempDir home;
  const std::string source = home / "long.wav";
  test::WriteWav(source, 44100, 2, test::MakeTone(44100, 2, 44100 * 120));
  const std::filesystem::path out = home.path() / "out";
  std::filesystem::create_directories(out);
  const std::string cli = (test::ProgramDir() / "quaverly-cli").string();
  const std::string config = "XDG_CONFIG_HOME=" + (home / "config");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::execl("/usr/bin/env", "env", config.c_str(), cli.c_str(), "convert", "--jobs", "1", "--to", "ogg", "--out",
            out.c_str(), "--", source.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  EXPECT_TRUE(WaitForTemporaryFile(out, "long"));
  for (const auto& e : std::filesystem::directory_iterator(out))
    EXPECT_EQ(e.path().filename().string().rfind(".long.", 0), 0u) << e.path();
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(std::filesystem::exists(out / "long.ogg"));
  for (const auto& e : std::filesystem::directory_iterator(out))
    EXPECT_EQ(e.path().filename().string()[0], '.') << e.path();
}

// Quiet, only errors are printed: each failed file's log on the error stream.
TEST(CliConvert, QuietPrintsOnlyTheFailedFilesLog) {
  test::TempDir home;
  const std::string good = home / "good.wav", empty = home / "empty.wav";
  test::WriteWav(good, 8000, 1, test::MakeTone(8000, 1, 800));
  test::WriteTextFile(empty, "");
  const auto r = Cli(home, {"convert", "--quiet", "--to", "mp3", "--out", home / "out", "--", good, empty});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.find("good"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("从: " + empty + "\n到: " + (home / "out/empty.mp3") + "\n转换失败! (Error opening input file: "),
            std::string::npos)
      << r.err;
}

// Escape on the terminal while the media engine converts stops the job like
// Ctrl+C, and the terminal gets its settings back.
TEST(CliConvert, EscapeDuringAnEngineConversionStopsTheJob) {
  test::TempDir home;
  const std::string source = home / "long.wave";  // not a WAV name: the media engine reads it
  test::WriteWav(source, 44100, 2, test::MakeTone(44100, 2, 44100 * 120));
  const std::filesystem::path out = home.path() / "out";
  std::filesystem::create_directories(out);
  const std::string cli = (test::ProgramDir() / "quaverly-cli").string(), printed = home / "printed";
  const std::string config = "XDG_CONFIG_HOME=" + (home / "config");
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave = ::ptsname(master);
  termios before{};
  ASSERT_EQ(::tcgetattr(master, &before), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setsid();
    const int tty = ::open(slave.c_str(), O_RDWR);  // becomes the controlling terminal
    const int sink = ::open(printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(tty, STDIN_FILENO);
    ::dup2(sink, STDOUT_FILENO);
    ::execl("/usr/bin/env", "env", config.c_str(), cli.c_str(), "convert", "--to", "mp3", "--existing", "rename",
            "--out", out.c_str(), "--", source.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  EXPECT_TRUE(WaitForTemporaryFile(out, "long"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the key watcher is up
  const char escape = 27;
  EXPECT_EQ(::write(master, &escape, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  termios after{};
  ::tcgetattr(master, &after);
  ::close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130) << test::ReadTextFile(printed);
  EXPECT_TRUE(std::filesystem::is_empty(out));
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

}  // namespace
}  // namespace quaverly
