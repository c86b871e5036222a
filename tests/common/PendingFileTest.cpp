/*
 * Checks a file that is written under a hidden name beside its target and shows up under the
 * target's name only on Commit. The order is Create, write to path(), then Commit; a PendingFile
 * destroyed without Commit takes its temporary file with it. The last test covers something
 * separate, the filter between a conversion's log output and the dialog's AppendLog.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/ConversionDialog.h"
#include "common/PendingFile.h"
#include "common/Utf8.h"
#include "support/TempDir.h"

namespace quaverly {
namespace {
namespace fs = std::filesystem;

TEST(PendingFile, HiddenUntilCommittedAndGoneWhenDropped) {
  test::TempDir dir;
  const fs::path target = dir.path() / "song.mp3";
  {
    // Lives only to the end of this block, where its destructor has to remove the half-written
    // file.
    ResultOf<PendingFile> pending = PendingFile::Create(target);
    ASSERT_TRUE(pending) << pending.text();
    const fs::path temporary = pending->path();
    EXPECT_EQ(temporary.parent_path(), dir.path());
    EXPECT_EQ(temporary.extension(), ".mp3");  // writers that go by the extension still work
    // rfind with position 0 looks at the start only, so a result of 0 means the name begins with
    // ".song.".
    EXPECT_EQ(temporary.filename().string().rfind(".song.", 0), 0u);
    EXPECT_FALSE(fs::exists(target));
    test::WriteTextFile(temporary, "half");
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));

  ResultOf<PendingFile> pending = PendingFile::Create(target);
  ASSERT_TRUE(pending);
  test::WriteTextFile(pending->path(), "whole");
  EXPECT_TRUE(pending->Commit(false));
  EXPECT_EQ(test::ReadTextFile(target), "whole");
  EXPECT_EQ(test::FileNames(dir.path()), std::vector<std::string>{"song.mp3"});
}

TEST(PendingFile, ReplacesAnExistingFileOnlyWhenAsked) {
  test::TempDir dir;
  const fs::path target = dir.path() / "song.ogg";
  test::WriteTextFile(target, "old");
  // The first round must fail and keep "old", the second must succeed and leave "new".
  for (const bool replace : {false, true}) {
    ResultOf<PendingFile> pending = PendingFile::Create(target);
    ASSERT_TRUE(pending);
    test::WriteTextFile(pending->path(), "new");
    const Result committed = pending->Commit(replace);
    EXPECT_EQ(committed.ok(), replace) << committed.text();
    EXPECT_EQ(test::ReadTextFile(target), replace ? "new" : "old");
    // `pending` is still alive here, so Commit itself has cleared away the hidden file, even when
    // it refused.
    EXPECT_EQ(test::FileNames(dir.path()), std::vector<std::string>{"song.ogg"});
  }
  // A missing parent folder is not created; Create fails.
  EXPECT_FALSE(PendingFile::Create(dir.path() / "no such folder" / "a.wav"));
}

// A name near the length limit still gets a hidden name the system takes,
// cut between characters, with the target's extension kept.
TEST(PendingFile, LongNamesGetAShorterHiddenName) {
  test::TempDir dir;
  std::string stem;
  while (stem.size() < 246) stem += "\xC3\xA9";  // é
  // 123 two-byte characters make 246 bytes, and the extension makes 250. That fits the usual limit
  // of 255 bytes for a name but leaves little room for what the hidden name adds.
  const fs::path target = dir.path() / (stem + ".mp3");
  ResultOf<PendingFile> pending = PendingFile::Create(target);
  ASSERT_TRUE(pending) << pending.text();
  const std::string hidden = fs::path(pending->path()).filename().string();
  EXPECT_LT(hidden.size(), 256u);
  EXPECT_EQ(fs::path(hidden).extension(), ".mp3");
  // A cut in the middle of é would leave a lone C3 byte and fail here.
  EXPECT_TRUE(IsValidUtf8(hidden));
  test::WriteTextFile(pending->path(), "data");
  ASSERT_TRUE(pending->Commit(false));
  EXPECT_EQ(test::ReadTextFile(target), "data");
}

// The job's log takes the core's texts, but not the lines that only
// rewrite themselves in place on a terminal.
TEST(ConversionDialogLog, KeepsTextsButNotInPlaceProgressLines) {
  struct Dialog : IConversionDialog {
    void SetStatusText(const std::string&) override {}
    void SetFromToText(int, const std::string&) override {}
    void AppendLog(const std::string& text) override { log += text; }
    void SetPercentText(int, const std::string&) override {}
    void SetProgressPos(int, int) override {}
    void SetBusy(int, bool) override {}
    ExistingFileAnswer AskExistingFile(const std::string&) override { return {}; }
    void ConversionDone() override {}
    std::string log;
  } dialog;
  // Dialog defines no Write of its own, so the filtering tested here is what it inherits from
  // IConversionDialog.
  ILogSink& sink = dialog;
  sink.Write(LogStream::kStandardOutput, "未能为元数据传输打开源文件。\n");
  // This text starts with backspaces and the next one ends in a carriage return; both forms are
  // kept out of the log.
  sink.Write(LogStream::kStandardOutput, std::string(79, '\b') + "完成50.00%");
  sink.Write(LogStream::kStandardOutput, "Decoding: 50.00%     \r");
  sink.Write(LogStream::kStandardError, "Select x as video compressor\n");
  EXPECT_EQ(dialog.log, "未能为元数据传输打开源文件。\nSelect x as video compressor\n");
}

}  // namespace
}  // namespace quaverly
