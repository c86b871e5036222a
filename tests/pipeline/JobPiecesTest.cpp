// The pieces a parallel job is made of: the ordered log, the overall
// progress and the claim of a target's name.
#include <gtest/gtest.h>

#include <filesystem>

#include "pipeline/JobLog.h"
#include "pipeline/JobProgress.h"
#include "pipeline/TargetClaims.h"
#include "support/RecordingDialog.h"
#include "support/TempDir.h"

namespace quaverly {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(JobLog, KeepsEachFilesLinesTogetherInJobOrder) {
  test::RecordingDialog dialog;
  JobLog log(dialog, /*keepInPlaceLines=*/false);
  log.Append(0, "0a ");
  log.Append(2, "2a ");
  log.Append(1, "1a ");
  log.Write(1, LogStream::kStandardError, "1err ");
  log.Write(1, LogStream::kStandardOutput, "1 50%\r");  // rewrites itself: dropped
  log.Append(0, "0b ");                                 // the first file writes straight through
  EXPECT_EQ(dialog.log, "0a 0b ");
  log.Finish(2);
  EXPECT_EQ(dialog.log, "0a 0b ");  // waits for the files before it
  log.Append(1, "1b ");
  log.Finish(0);
  EXPECT_EQ(dialog.log, "0a 0b 1a 1b ");
  EXPECT_EQ(dialog.err, "1err ");
  log.Append(1, "1c ");  // now the first unfinished file
  log.Finish(1);
  EXPECT_EQ(dialog.log, "0a 0b 1a 1b 1c 2a ");
}

TEST(JobProgress, WeighsFilesBySizeAndEstimatesOnlyAfterAWhile) {
  JobProgress progress({999, 2999, 0});  // weights 1000, 3000, 1
  EXPECT_EQ(progress.Info(10s), (JobProgressInfo{0, 3, 0, -1}));
  progress.SetFilePercent(1, 50);
  EXPECT_EQ(progress.Info(2s).permille, 374);
  EXPECT_EQ(progress.Info(2s).secondsLeft, -1);  // too early to tell
  progress.FileDone(0);
  progress.SetFilePercent(1, 150);  // clamped
  const JobProgressInfo info = progress.Info(12s);
  EXPECT_EQ(info.filesDone, 1);
  EXPECT_EQ(info.permille, 999);
  EXPECT_EQ(info.secondsLeft, 0);
  progress.FileDone(1);
  progress.FileDone(2);
  EXPECT_EQ(progress.Info(20s), (JobProgressInfo{3, 3, 1000, -1}));
  EXPECT_EQ(JobProgressText({3, 8, 400, 65}), "已完成 3/8 个文件，剩余时间约 01分05秒");
  EXPECT_EQ(JobProgressText({0, 8, 0, -1}), "已完成 0/8 个文件");
}

// Claims live in memory: claiming puts nothing on disk, and a free name
// passes over both the job's claims and the files already there.
TEST(TargetClaims, NamesPassOverClaimsAndFilesOnDisk) {
  test::TempDir dir;
  const std::string target = dir / "a.mp3";
  test::WriteTextFile(target, "on disk");
  TargetClaims claims;
  claims.Claim(dir / "b.mp3", 3);
  EXPECT_FALSE(fs::exists(dir / "b.mp3"));
  EXPECT_TRUE(claims.Taken(dir / "b.mp3"));
  EXPECT_TRUE(claims.Taken(target));  // on disk
  EXPECT_EQ(claims.Holder(dir / "b.mp3"), 3);
  claims.Claim(dir / "b_001.mp3", 4);
  EXPECT_EQ(MakeUniqueTargetName(dir / "b.mp3", claims), dir / "b_002.mp3");
}

}  // namespace
}  // namespace quaverly
