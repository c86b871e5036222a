/*
 * Runs the conversion worker on real files in a temporary folder and checks the files left behind,
 * the returned counts and flags, and what the dialog was told. Source writes an input; Run builds
 * the job list and converts it into the out folder. Scripted answers must be pushed to the dialog
 * before the worker runs, because it asks for them while converting. Expected log lines spell out
 * the exact Chinese texts, so a change of wording breaks these tests.
 */
#include <gtest/gtest.h>

#include "common/Text.h"
#include "pipeline/ConversionWorker.h"
#include "pipeline/FileConverter.h"
#include "support/RecordingDialog.h"
#include "support/TempDir.h"
#include "support/WavFixture.h"

namespace quaverly {
namespace {

// WAV to WAV jobs exercise the worker with the plain file copy, so these
// tests need no codec.
class ConversionWorkerTest : public ::testing::Test {
 protected:
  ConversionWorkerTest() { settings_.outputFormat = kFormatWav; }

  // The content need not be valid audio: the plain copy keeps the bytes, so a short text such as
  // "new a" tells the files apart.
  std::string Source(const std::string& name, const std::string& content = "RIFF") {
    std::filesystem::create_directories(dir_.path() / "in");
    const std::string path = dir_ / ("in/" + name);
    test::WriteTextFile(path, content);
    return path;
  }
  // Targets get the extension wav whatever settings_ says, so a test that changes outputFormat
  // still sees .wav names here.
  JobResult Run(const std::vector<std::string>& sources, bool sameFolder = false) {
    std::filesystem::create_directories(dir_.path() / "out");
    const ConversionJob job = BuildConversionJob({sources, "wav", sameFolder, dir_ / "out"});
    return ConversionWorker(test::ProgramDir(), settings_).Run(job, dialog_);
  }
  std::string Out(const std::string& name) const { return test::ReadTextFile(dir_.path() / "out" / name); }

  test::TempDir dir_;
  EncoderSettings settings_;
  test::RecordingDialog dialog_;
};

TEST_F(ConversionWorkerTest, ConvertsAndWritesStatusLogAndSummary) {
  const std::string a = Source("a.wav", "A");
  // The vanished source is dropped while the job is built, so it counts as neither converted nor
  // failed and the status reads 1/1, not 1/2.
  const JobResult r = Run({a, dir_ / "in/vanished.wav"});
  EXPECT_EQ(r.succeeded, 1);
  EXPECT_EQ(r.failed, 0);
  EXPECT_EQ(Out("a.wav"), "A");
  const std::string target = dir_ / "out/a.wav";
  EXPECT_EQ(dialog_.log, "从: " + a + "\n到: " + target + "\n转换完成!\n\n转换结束: 已完成:1，失败:0。");
  ASSERT_EQ(dialog_.status.size(), 2u);
  EXPECT_EQ(dialog_.status[0], "正在转换 (1/1) ...");
  EXPECT_EQ(dialog_.status[1], "转换结束: 已完成:1，失败:0。");
  EXPECT_EQ(dialog_.doneCount, 1);
}

// A target's name is taken on disk only by the finished file: while it
// converts the folder holds only the hidden temporary file, and a name
// another program takes meanwhile sends the file to the next free name,
// said in the log, without a prompt.
TEST_F(ConversionWorkerTest, ANameTakenWhileConvertingGoesToTheNextName) {
  settings_.outputFormat = kFormatMp3;
  std::filesystem::create_directories(dir_.path() / "in");
  std::filesystem::create_directories(dir_.path() / "out");
  const std::string source = dir_ / "in/a.wav";
  test::WriteWav(source, 8000, 1, test::MakeTone(8000, 1, 16000));
  const std::string target = dir_ / "out/a.mp3";
  dialog_.onFileProgress = [&](int, int) {
    // The first callback checks that every name present begins with .a. and then takes a.mp3.
    // Later callbacks must return early, as a.mp3 itself would fail that check.
    if (std::filesystem::exists(target)) return;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path() / "out"))
      EXPECT_EQ(e.path().filename().string().rfind(".a.", 0), 0u) << e.path();
    test::WriteTextFile(target, "theirs");
  };
  const ConversionJob job = BuildConversionJob({{source}, "mp3", false, dir_ / "out"});
  const JobResult r = ConversionWorker(test::ProgramDir(), settings_).Run(job, dialog_);
  EXPECT_EQ(r.succeeded, 1);
  EXPECT_TRUE(dialog_.prompts.empty());
  EXPECT_EQ(Out("a.mp3"), "theirs");
  EXPECT_GT(std::filesystem::file_size(dir_.path() / "out/a_001.mp3"), 0u);
  const std::string next = dir_ / "out/a_001.mp3";
  EXPECT_NE(dialog_.log.find(Format(kTextTargetTakenMeanwhile, target.c_str(), next.c_str())), std::string::npos)
      << dialog_.log;
}

// A job without files has no per-file lines but still logs the summary and signals completion
// once.
TEST_F(ConversionWorkerTest, EmptyJobStillSummarisesAndCompletes) {
  const JobResult r = Run({dir_ / "in/gone.wav"});
  EXPECT_EQ(r.succeeded + r.failed, 0);
  EXPECT_EQ(dialog_.log, "转换结束: 已完成:0，失败:0。");
  EXPECT_EQ(dialog_.doneCount, 1);
}

// For a.wav both the plain name and _001 are taken, so the copy gets _002. b.wav then gets _001
// without a second prompt, since the first answer was remembered.
TEST_F(ConversionWorkerTest, RememberedAutoRenameNeverOverwrites) {
  std::filesystem::create_directories(dir_.path() / "out");
  for (const char* n : {"a.wav", "a_001.wav", "b.wav"}) test::WriteTextFile(dir_.path() / "out" / n, "old");
  dialog_.answers.push_back({true, true, true, false});  // auto-rename, remember
  const JobResult r = Run({Source("a.wav", "new a"), Source("b.wav", "new b")});
  EXPECT_EQ(r.succeeded, 2);
  EXPECT_EQ(dialog_.prompts.size(), 1u);
  EXPECT_EQ(dialog_.prompts[0], "文件 \"" + (dir_ / "out/a.wav") + "\" 已存在!\r\n\r\n请选择你想要进行的设置。");
  EXPECT_EQ(Out("a.wav"), "old");
  EXPECT_EQ(Out("a_001.wav"), "old");
  EXPECT_EQ(Out("a_002.wav"), "new a");
  EXPECT_EQ(Out("b.wav"), "old");
  EXPECT_EQ(Out("b_001.wav"), "new b");
}

TEST_F(ConversionWorkerTest, CancelEndsTheJobWithTheFilesHandledSoFar) {
  std::filesystem::create_directories(dir_.path() / "out");
  test::WriteTextFile(dir_.path() / "out/b.wav", "old");
  // The leading false cancels at b.wav, after a.wav was converted. b.wav counts as neither done
  // nor failed, c.wav is not reached, and summary and completion still follow, unlike after a
  // stop.
  dialog_.answers.push_back({false, true, false, false});
  const JobResult r = Run({Source("a.wav"), Source("b.wav"), Source("c.wav")});
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(r.succeeded, 1);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "out/c.wav"));
  EXPECT_NE(dialog_.log.find("转换结束: 已完成:1，失败:0。"), std::string::npos);
  EXPECT_EQ(dialog_.doneCount, 1);
}

// The timeout in the last field outweighs the overwrite and the remember given with it: a.wav goes
// to a_001.wav and b.wav prompts again.
TEST_F(ConversionWorkerTest, UnansweredPromptRenamesWithoutRemembering) {
  std::filesystem::create_directories(dir_.path() / "out");
  test::WriteTextFile(dir_.path() / "out/a.wav", "old");
  test::WriteTextFile(dir_.path() / "out/b.wav", "old");
  // Timed out although the box was ticked; then overwrite for the second.
  dialog_.answers.push_back({true, false, true, true});
  dialog_.answers.push_back({true, false, false, false});
  const JobResult r = Run({Source("a.wav", "new a"), Source("b.wav", "new b")});
  EXPECT_EQ(r.succeeded, 2);
  EXPECT_EQ(dialog_.prompts.size(), 2u);  // asked again
  EXPECT_EQ(Out("a.wav"), "old");
  EXPECT_EQ(Out("a_001.wav"), "new a");
  EXPECT_EQ(Out("b.wav"), "new b");  // overwrite honoured for a distinct file
}

// WAV to WAV in the same folder makes target and source one path. Even a remembered overwrite must
// then give way to a new name, or the input would be lost.
TEST_F(ConversionWorkerTest, OverwriteNeverTouchesTheSourceItself) {
  const std::string a = Source("a.wav", "precious");
  dialog_.answers.push_back({true, false, true, false});  // overwrite, remember
  const JobResult r = Run({a}, /*sameFolder=*/true);
  EXPECT_EQ(r.succeeded, 1);
  EXPECT_EQ(test::ReadTextFile(a), "precious");
  EXPECT_EQ(test::ReadTextFile(dir_ / "in/a_001.wav"), "precious");
  // The log says why the file got another name.
  EXPECT_NE(dialog_.log.find(Format(kTextSourceNotOverwritten, a.c_str(), (dir_ / "in/a_001.wav").c_str())),
            std::string::npos)
      << dialog_.log;
}

TEST_F(ConversionWorkerTest, FailuresAreCountedWithTheirReason) {
  // The worker takes the format from the settings, not from the target's extension, so 9 fails
  // although the target is called a.wav.
  settings_.outputFormat = 9;  // no such format
  const std::string a = Source("a.wav");
  const JobResult r = Run({a});
  EXPECT_EQ(r.failed, 1);
  EXPECT_NE(dialog_.log.find("从: " + a + "\n到: " + (dir_ / "out/a.wav") +
                             "\n转换失败! (There is no output format 9)\n\n"),
            std::string::npos)
      << dialog_.log;
  EXPECT_NE(dialog_.log.find("转换结束: 已完成:0，失败:1。"), std::string::npos);
}

// A file name must reach the log and status as an argument, never as format text, or its %s and %n
// would be read as directives.
TEST_F(ConversionWorkerTest, FormatDirectivesInNamesPassUnharmed) {
  const std::string odd = Source("%s%n%d.wav", "x");
  const JobResult r = Run({odd});
  EXPECT_EQ(r.succeeded, 1);
  EXPECT_EQ(Out("%s%n%d.wav"), "x");
  EXPECT_NE(dialog_.log.find("从: " + odd + "\n"), std::string::npos);
  EXPECT_NE(dialog_.fromTo[0].find("%s%n%d.wav"), std::string::npos);
}

TEST_F(ConversionWorkerTest, StopEndsWithoutSummary) {
  std::stop_source stop;
  // Stopping before the run means no file is begun, so neither a log line nor the completion
  // signal may appear.
  stop.request_stop();
  const ConversionJob job = BuildConversionJob({{Source("a.wav")}, "wav", true, ""});
  const JobResult r = ConversionWorker(test::ProgramDir(), settings_).Run(job, dialog_, stop.get_token());
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(dialog_.log, "");
  EXPECT_EQ(dialog_.doneCount, 0);
}

}  // namespace
}  // namespace quaverly
