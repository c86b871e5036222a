/*
 * Checks the encoder that hands a file to an outside program: how the option string becomes an
 * argument vector, and what is left in the output folder after the program succeeds, fails, cannot
 * be started or is stopped. The run tests write small shell scripts to act as the program, build
 * an encoder around one, set a track to learn the target path and then call RunExternalEncoder.
 * The scripts take the input as $1 and the output as $2, which matches the option string "%1 %2".
 */
#include "rip/ExtEncoder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "EncoderTestSupport.h"
#include "support/TempDir.h"

namespace quaverly::rip {
namespace {

using quaverly::test::ReadTextFile;
using quaverly::test::TempDir;
using quaverly::test::WriteTextFile;

TEST(ExtEncoder, OptionsBecomeAnArgumentVector) {
  struct Case {
    const char* options;
    std::vector<std::string> arguments;
  };
  // Here %1 is the input, %2 the output, %3 the 192 and %4 the 1. Blanks outside quotes split, and
  // a run of them splits once; the blank inside "in put.wav" does not split, because it arrives
  // with the inserted value. An empty pair of quotes still yields an argument, while %5, %% and a
  // lone % pass through unchanged.
  const Case cases[] = {
      {"-b %3 %1 %2", {"-b", "192", "in put.wav", "out.mp3"}},
      {"-o%2 --mode=%4", {"-oout.mp3", "--mode=1"}},
      {"\"%1 x\"  -q  \"\"", {"in put.wav x", "-q", ""}},
      {"%5 %% %", {"%5", "%%", "%"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CExtEncoder::BuildArguments(c.options, "in put.wav", "out.mp3", 192, 1), c.arguments) << c.options;
  }
  // An inserted value is not expanded again.
  EXPECT_EQ(CExtEncoder::BuildArguments("%1", "%2", "out", 1, 1), std::vector<std::string>{"%2"});
}

class ExtEncoderRun : public ::testing::Test {
 protected:
  std::filesystem::path Script(const std::string& name, const std::string& body) {
    const auto path = dir_.path() / name;
    WriteTextFile(path, "#!/bin/sh\n" + body);
    // The script is started by its path through the #! line, so it needs the execute bits.
    chmod(path.c_str(), 0755);
    return path;
  }
  test::EncoderUnderTest Encoder(const std::filesystem::path& program, const std::string& options) {
    test::EncoderUnderTest ext(1);
    // The constructor has already made an encoder without a program; it is dropped and made again
    // once the path and options are in the environment.
    ext.encoder.reset();
    ext.environment.extEncPath = program.string();
    ext.environment.extEncOpts = options;
    ext.encoder = CreateEncoder(1, ext.environment);
    return ext;
  }
  std::filesystem::path Track(CEncoder& encoder, const std::string& baseName) {
    EncoderTrack track;
    track.outputFolder = dir_.path() / "out";
    track.baseName = baseName;
    // The folder is made here because is_empty and directory_iterator throw on a missing one, and
    // the failure tests look into it when no target was written.
    std::filesystem::create_directories(track.outputFolder);
    EXPECT_TRUE(encoder.InitEncoder(track));
    return encoder.TargetPath();
  }
  TempDir dir_;
};

TEST_F(ExtEncoderRun, CopyingProgramMakesTheTarget) {
  const auto program = Script("copy.sh", "cp \"$1\" \"$2\"\n");
  WriteTextFile(dir_.path() / "in.wav", "pcm");
  auto ext = Encoder(program, "%1 %2");
  EXPECT_FALSE(ext.encoder->inProcess);  // always after the rip, even with on-the-fly set
  const auto target = Track(*ext.encoder, "t");
  ASSERT_TRUE(ext.encoder->RunExternalEncoder(dir_.path() / "in.wav", {}));
  EXPECT_EQ(ReadTextFile(target), "pcm");
  // A single entry is the target itself, so no temporary file was left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path() / "out"), {}), 1);
}

TEST_F(ExtEncoderRun, FailingOrMissingProgramLeavesNoTarget) {
  WriteTextFile(dir_.path() / "in.wav", "pcm");
  // The script writes part of an output before it fails, so an empty folder afterwards shows that
  // the partial file was removed.
  const auto failing = Script("fail.sh", "echo partial > \"$2\"\nexit 1\n");
  auto ext = Encoder(failing, "%1 %2");
  Track(*ext.encoder, "t");
  const Result failed = ext.encoder->RunExternalEncoder(dir_.path() / "in.wav", {});
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.text().find("exit code 1"), std::string::npos) << failed.text();
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / "out"));

  auto missing = Encoder(dir_.path() / "no-such-program", "%1 %2");
  Track(*missing.encoder, "t");
  const Result notFound = missing.encoder->RunExternalEncoder(dir_.path() / "in.wav", {});
  ASSERT_FALSE(notFound);
  // rfind with position 0 tests for a prefix: the message must begin with this text and the
  // program's path, and what follows is free.
  EXPECT_EQ(notFound.text().rfind("无法载入编码器: " + (dir_.path() / "no-such-program").string(), 0), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / "out"));
}

TEST_F(ExtEncoderRun, HostileFileNameIsOneArgumentAndRunsNothing) {
  const std::string hostile = "a b \"q\" $(touch pwned) `touch pwned2`; touch pwned3.wav";
  WriteTextFile(dir_.path() / hostile, "pcm");
  // The script records its argument count and first argument, so the target reads "2|" and the
  // whole path only if the name arrived unsplit and unexpanded.
  const auto program = Script("args.sh", "printf '%s|' \"$#\" \"$1\" > \"$2\"\n");
  auto ext = Encoder(program, "%1 %2");
  const auto target = Track(*ext.encoder, "t");
  ASSERT_TRUE(ext.encoder->RunExternalEncoder(dir_.path() / hostile, {}));
  EXPECT_EQ(ReadTextFile(target), "2|" + (dir_.path() / hostile).string() + "|");
  // A relative touch would land in the program's working directory, so the current folder is
  // searched as well as the temporary one.
  for (const char* name : {"pwned", "pwned2", "pwned3.wav"}) {
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / name));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / name));
  }
}

TEST_F(ExtEncoderRun, StopEndsTheProgram) {
  WriteTextFile(dir_.path() / "in.wav", "pcm");
  // exec turns the shell itself into sleep, so there is one process to end and no child that
  // sleeps on.
  const auto program = Script("slow.sh", "echo x > \"$2\"\nexec sleep 30\n");
  auto ext = Encoder(program, "%1 %2");
  Track(*ext.encoder, "t");
  std::stop_source stop;
  // Stop is requested before the run begins. The limit of 10 seconds lies well below the 30 of the
  // sleep, so passing it shows that the program was not waited for.
  stop.request_stop();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(ext.encoder->RunExternalEncoder(dir_.path() / "in.wav", stop.get_token()));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / "out"));
}

}  // namespace
}  // namespace quaverly::rip
