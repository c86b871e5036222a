/*
 * Runs whole rip jobs on a virtual drive through the CD layer and compares the WAV files with the
 * disc's generated audio. SetUp builds a disc of three tracks, starts the CD layer on a fake
 * device, replaces its clock and reads the table of contents, from which Tasks takes the sector
 * ranges. The drive records its commands, so the tests can check tray locking and ejecting after
 * the job has ended.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "RipJobFakes.h"
#include "cd/AspiCD.h"
#include "cd/CDInfo.h"
#include "cd/CdLayer.h"
#include "cd/ExtractClock.h"
#include "cd/CdFixture.h"
#include "rip/CdTrackExtractor.h"
#include "rip/RipJob.h"
#include "support/WavFixture.h"

namespace quaverly::rip {
namespace {

namespace fs = std::filesystem;
using cd::test::FakeSgIo;

// Waits take no time; every look at the clock moves it on by 100 ms.
class InstantClock : public cd::ExtractClock {
 public:
  // Moving on at every look lets a loop that polls for a deadline end without real waiting: a
  // limit of two seconds passes within about twenty looks.
  TimePoint Now() override { return now_ += std::chrono::milliseconds(100); }
  void Sleep(std::chrono::milliseconds duration) override { now_ += duration; }

 private:
  TimePoint now_{};
};

// The job on the virtual drive through the CD layer, as the program runs it.
class RipJobOnDriveTest : public testing::Test {
 protected:
  cd::test::TestCdLayer cdLayer_;

  void SetUp() override {
    layout_.trackSectors = {120, 80, 100};
    layout_.seed = 5;
    cue_ = cd::test::MakeDisc(dir_, layout_);
    const fs::path ini = dir_.path() / "Brondel.ini";
    quaverly::test::WriteTextFile(ini, "[Debug]\nDebugCDRip=0\n");
    auto sgio = std::make_shared<FakeSgIo>();
    drive_ = cd::test::MakeDrive(cue_);
    sgio->drives.push_back(drive_);
    // The CD layer must be up before its clock can be replaced, and the clock is replaced before
    // the contents are read, so a wait during that read costs no real time.
    ASSERT_EQ(cd::CR_Init(ini, {sgio}), 0);
    cd::CR_Instance()->SetClock(std::make_shared<InstantClock>());
    disc_ = std::make_unique<cd::CDInfo>(ini);
    ASSERT_TRUE(disc_->ReadToc().ok());
  }
  void TearDown() override { cd::CR_DeInit(); }

  RipJobSettings Settings() const {
    RipJobSettings s;
    s.config.EncoderType = kEncoderWav;
    s.config.TempDir = dir_.path().string();
    // Ejecting is switched on for both tests; without it, the missing eject after a failed rip
    // would prove nothing.
    s.config.EjectWhenFinished = 1;
    s.programFolder = quaverly::test::ProgramDir();
    return s;
  }
  std::vector<RipTask> Tasks() const {
    std::vector<RipTask> tasks;
    for (int n = 1; n <= 3; ++n) {
      RipTask t;
      t.trackNumber = n;
      t.trackCount = 3;
      t.lastAudioTrack = n == 3;
      t.startSector = disc_->GetStartSector(n);
      t.endSector = disc_->GetEndSector(n);
      t.outputFolder = dir_.path() / "out";
      // The finished file does not keep this extension: the job's output is read back as
      // track1.wav and so on.
      t.targetPath = t.outputFolder / ("track" + std::to_string(n) + ".ext");
      tasks.push_back(t);
    }
    return tasks;
  }

  quaverly::test::TempDir dir_;
  mkdisc::DiscLayout layout_;
  fs::path cue_;
  std::shared_ptr<vdrive::VirtualDrive> drive_;
  std::unique_ptr<cd::CDInfo> disc_;
};

TEST_F(RipJobOnDriveTest, RipsEveryTrackExactlyThenUnlocksAndEjects) {
  CdTrackExtractor extractor;
  test::RecordingRipDialog dialog;
  RipJob job(Tasks(), Settings(), extractor, dialog);
  ASSERT_TRUE(job.RipFunc());
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const auto wav = quaverly::test::ReadWav((dir_.path() / "out" / ("track" + std::to_string(n) + ".wav")).string());
    int64_t first = 0;
    // Adds up the tracks before this one, which gives first sectors of 0, 120 and 200.
    for (int i = 1; i < n; ++i) first += layout_.trackSectors[static_cast<std::size_t>(i - 1)];
    const std::vector<uint8_t> expected =
        mkdisc::AudioSectors(layout_, first, layout_.trackSectors[static_cast<std::size_t>(n - 1)]);
    // The items are 16-bit samples, so their number is doubled to get bytes. The sizes must agree
    // before memcmp reads that many bytes from both.
    ASSERT_EQ(wav.items.size() * 2, expected.size());
    EXPECT_EQ(std::memcmp(wav.items.data(), expected.data(), expected.size()), 0);
  }
  // The tray's last command: START STOP UNIT with LoEj and without Start.
  const auto commands = drive_->Commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back().cdb[0], 0x1B);
  EXPECT_EQ(commands.back().cdb[4], 0x02);
  // Searching from the back finds the last PREVENT ALLOW MEDIUM REMOVAL command, 0x1E, where a 0
  // in byte 4 allows removal. The eject was the very last command, so this one came before it.
  const auto lock = std::find_if(commands.rbegin(), commands.rend(),
                                 [](const vdrive::RecordedCommand& c) { return c.cdb[0] == 0x1E; });
  ASSERT_NE(lock, commands.rend());
  EXPECT_EQ(lock->cdb[4], 0);  // allowed again before the eject
}

TEST_F(RipJobOnDriveTest, AFailedRipIsNotEjected) {
  // SetUp has already sent commands while reading the contents; clearing them leaves those of the
  // job.
  drive_->ClearCommands();
  auto tasks = Tasks();
  // The disc has just 300 sectors. Only the second task is out of range, so one bad track among
  // good ones has to fail the whole job and hold back the eject.
  tasks[1].startSector = 5000;  // beyond the disc: the extraction cannot start
  tasks[1].endSector = 5100;
  CdTrackExtractor extractor;
  test::RecordingRipDialog dialog;
  RipJob job(std::move(tasks), Settings(), extractor, dialog);
  EXPECT_FALSE(job.RipFunc());
  const auto commands = drive_->Commands();
  EXPECT_TRUE(std::none_of(commands.begin(), commands.end(),
                           [](const vdrive::RecordedCommand& c) { return c.cdb[0] == 0x1B; }));
}

}  // namespace
}  // namespace quaverly::rip
