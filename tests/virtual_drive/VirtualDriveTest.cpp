/*
 * Runs SCSI commands against a VirtualDrive and checks the data, status and sense bytes, on a
 * clean disc and with faults injected. The fixture's Make writes a disc from layout_ and opens it
 * as a drive; Expected computes the same audio from layout_ again, so it is valid only after Make.
 * ReadCd sizes the buffer and sends READ CD. The tests at the end need no drive: they check how
 * the settings are parsed and that broken cue sheets are refused.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "common/PrivateProfile.h"
#include "mkdisc/DiscWriter.h"
#include "support/TempDir.h"
#include "virtual_drive/VirtualDrive.h"

namespace quaverly::vdrive {
namespace {

using test::TempDir;
constexpr int kSector = 2352;

class VirtualDriveTest : public ::testing::Test {
 protected:
  // Tracks of 40, 30 and 50 sectors; optionally a data track in a second session.
  std::unique_ptr<VirtualDrive> Make(DriveFaults faults = {}, int32_t dataTrack = 0, int32_t pregap = 0) {
    layout_.trackSectors = {40, 30, 50};
    layout_.dataTrackSectors = dataTrack;
    layout_.pregapSectors = pregap;
    // The audio follows from the layout and the seed, so writing the disc again gives the same
    // sectors.
    layout_.seed = 7;
    const auto cue = dir_.path() / "disc.cue";
    EXPECT_EQ(mkdisc::WriteDisc(cue, layout_), "");
    VirtualDriveConfig config;
    config.image = cue;
    config.faults = faults;
    std::string error;
    auto drive = VirtualDrive::Create(config, error);
    EXPECT_TRUE(drive) << error;
    return drive;
  }

  std::vector<uint8_t> Expected(int32_t lba, int32_t count) const { return mkdisc::AudioSectors(layout_, lba, count); }

  static ScsiReply ReadCd(VirtualDrive& d, int32_t lba, uint8_t count, std::vector<uint8_t>& data) {
    data.assign(std::size_t(count) * kSector, 0);
    // All four address bytes are sent, since the data session starts beyond sector 11000. The last
    // two bytes stay zero, which asks for no sub-channel data.
    const uint8_t cdb[12] = {0xBE, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba),
                             0,    0, count, 0xF8};
    return d.Execute(cdb, DataDirection::kIn, data);
  }

  TempDir dir_;
  mkdisc::DiscLayout layout_;
};

TEST_F(VirtualDriveTest, TableOfContentsPlacesTheDataSessionAfterTheGap) {
  auto drive = Make({}, 20);
  std::vector<uint8_t> toc(2048);
  const uint8_t cdb[10] = {0x43, 0, 0, 0, 0, 0, 1, 0x08, 0x00, 0};
  ASSERT_EQ(drive->Execute(cdb, DataDirection::kIn, toc).status, kStatusGood);
  // The length counts what follows its own two bytes: 2 more header bytes and 5 descriptors of 8,
  // for three audio tracks, the data track and the lead-out, 42 in all.
  ASSERT_EQ((toc[0] << 8 | toc[1]), 2 + 5 * 8);
  struct Entry {
    uint8_t flags, track;
    uint32_t start;
  };
  // 120 audio sectors and a gap of 11400 put the data track at 11520; its 20 sectors end at the
  // lead-out, 11540. The 4 in 0x14 is the data bit of the control field.
  const Entry want[] = {{0x10, 1, 0}, {0x10, 2, 40}, {0x10, 3, 70}, {0x14, 4, 120 + 11400}, {0x14, 0xAA, 11540}};
  for (int i = 0; i < 5; ++i) {
    const uint8_t* d = toc.data() + 4 + i * 8;
    EXPECT_EQ(d[1], want[i].flags) << i;
    EXPECT_EQ(d[2], want[i].track) << i;
    EXPECT_EQ(uint32_t(d[4] << 24 | d[5] << 16 | d[6] << 8 | d[7]), want[i].start) << i;
  }
  // The gap between the sessions cannot be read.
  std::vector<uint8_t> data;
  const ScsiReply gap = ReadCd(*drive, 120, 1, data);
  EXPECT_EQ(gap.status, kStatusCheckCondition);
  EXPECT_EQ(gap.sense[2], kSenseIllegalRequest);
  EXPECT_EQ(gap.sense[12], 0x21);
}

TEST_F(VirtualDriveTest, PregapMovesTheFirstTrack) {
  auto drive = Make({}, 0, 150);
  EXPECT_EQ(drive->image().tracks()[0].start, 150);
  EXPECT_EQ(drive->image().tracks()[1].start, 190);
  EXPECT_EQ(drive->image().leadOut(), 270);
}

TEST_F(VirtualDriveTest, CleanReadsReturnTheImageAcrossTracks) {
  auto drive = Make();
  std::vector<uint8_t> data;
  // Sectors 35 to 44 cross from track 1 to track 2 at sector 40.
  ASSERT_EQ(ReadCd(*drive, 35, 10, data).status, kStatusGood);
  EXPECT_EQ(data, Expected(35, 10));
}

TEST_F(VirtualDriveTest, ReadOffsetShiftsEveryReadByWholeFrames) {
  DriveFaults f;
  f.readOffsetFrames = 30;
  auto drive = Make(f);
  std::vector<uint8_t> data;
  ASSERT_EQ(ReadCd(*drive, 10, 2, data).status, kStatusGood);
  // A third sector is needed because a read shifted by 30 frames, 120 bytes, ends in the sector
  // after the last one asked for.
  const auto image = Expected(10, 3);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), image.begin() + 30 * 4));
}

TEST_F(VirtualDriveTest, JitterStaysWithinItsBoundAndVaries) {
  DriveFaults f;
  f.jitterFrames = 20;
  auto drive = Make(f);
  // Reading well inside the disc keeps every shift from -20 to 20 frames within the image: 50
  // sectors lie before the read and 66 behind it.
  const auto image = Expected(0, 120);
  std::set<long> shifts;
  for (int i = 0; i < 30; ++i) {
    std::vector<uint8_t> data;
    ASSERT_EQ(ReadCd(*drive, 50, 4, data).status, kStatusGood);
    // -1000 lies outside the searched range and means that no shift matched.
    long found = -1000;
    for (long s = -20; s <= 20 && found == -1000; ++s)
      if (std::equal(data.begin(), data.end(), image.begin() + 50 * kSector + s * 4)) found = s;
    ASSERT_NE(found, -1000) << "read " << i << " is not the image shifted by at most 20 frames";
    shifts.insert(found);
  }
  EXPECT_GT(shifts.size(), 3u);
}

TEST_F(VirtualDriveTest, ErrorSectorsFailWithAMediumError) {
  DriveFaults f;
  f.errorSectors = {60};
  auto drive = Make(f);
  std::vector<uint8_t> data;
  // One bad sector fails the whole read of 58 to 62; the next read starts at 61, behind it, and
  // succeeds.
  const ScsiReply bad = ReadCd(*drive, 58, 5, data);
  EXPECT_EQ(bad.status, kStatusCheckCondition);
  EXPECT_EQ(bad.sense[2], kSenseMediumError);
  EXPECT_EQ(bad.sense[12], 0x11);
  EXPECT_EQ(ReadCd(*drive, 61, 5, data).status, kStatusGood);
}

TEST_F(VirtualDriveTest, APulledDiscIsGoneFromTheGivenSectorOn) {
  DriveFaults f;
  f.noMediumFrom = 50;
  auto drive = Make(f);
  std::vector<uint8_t> data;
  // Sectors 40 to 49 stop just short of the limit, while the next read, 45 to 54, reaches sector
  // 50 and makes the disc vanish.
  EXPECT_EQ(ReadCd(*drive, 40, 10, data).status, kStatusGood);
  const ScsiReply pulled = ReadCd(*drive, 45, 10, data);
  EXPECT_EQ(pulled.status, kStatusCheckCondition);
  EXPECT_EQ(pulled.sense[2], kSenseNotReady);
  EXPECT_EQ(pulled.sense[12], kAscMediumNotPresent);
  EXPECT_TRUE(drive->mediumGone());
  // Gone for good: earlier sectors and TEST UNIT READY fail too.
  EXPECT_EQ(ReadCd(*drive, 0, 1, data).sense[12], kAscMediumNotPresent);
  const uint8_t testUnitReady[6] = {};
  EXPECT_EQ(drive->Execute(testUnitReady, DataDirection::kNone, {}).sense[2], kSenseNotReady);
}

TEST_F(VirtualDriveTest, StartStopUnitEjectsAndLoadsUnlessLocked) {
  auto drive = Make();
  const uint8_t lock[6] = {0x1E, 0, 0, 0, 1, 0}, unlock[6] = {0x1E, 0, 0, 0, 0, 0};
  // In byte 4 of START STOP UNIT, 2 asks to eject and 3, with the start bit added, to load.
  const uint8_t eject[6] = {0x1B, 0, 0, 0, 0x02, 0}, load[6] = {0x1B, 0, 0, 0, 0x03, 0};
  const uint8_t testUnitReady[6] = {};
  ASSERT_EQ(drive->Execute(lock, DataDirection::kNone, {}).status, kStatusGood);
  EXPECT_EQ(drive->Execute(eject, DataDirection::kNone, {}).status, kStatusCheckCondition);
  EXPECT_FALSE(drive->trayOpen());
  ASSERT_EQ(drive->Execute(unlock, DataDirection::kNone, {}).status, kStatusGood);
  ASSERT_EQ(drive->Execute(eject, DataDirection::kNone, {}).status, kStatusGood);
  EXPECT_TRUE(drive->trayOpen());
  const ScsiReply open = drive->Execute(testUnitReady, DataDirection::kNone, {});
  EXPECT_EQ(open.sense[12], kAscMediumNotPresent);
  EXPECT_EQ(open.sense[13], 0x02);  // tray open
  ASSERT_EQ(drive->Execute(load, DataDirection::kNone, {}).status, kStatusGood);
  EXPECT_EQ(drive->Execute(testUnitReady, DataDirection::kNone, {}).status, kStatusGood);
  const auto commands = drive->Commands();
  // The refused eject is recorded too, so there are three: the refused one, the one that worked
  // and the load.
  EXPECT_EQ(std::count_if(commands.begin(), commands.end(), [](const RecordedCommand& c) { return c.cdb[0] == 0x1B; }),
            3);
}

TEST_F(VirtualDriveTest, FlakySectorsDifferOnEveryRead) {
  DriveFaults f;
  f.flakySectors = {21};
  auto drive = Make(f);
  std::vector<uint8_t> first, second;
  ASSERT_EQ(ReadCd(*drive, 20, 3, first).status, kStatusGood);
  ASSERT_EQ(ReadCd(*drive, 20, 3, second).status, kStatusGood);
  const auto image = Expected(20, 3);
  auto sector = [](const std::vector<uint8_t>& v, int i) { return std::vector<uint8_t>(v.begin() + i * kSector, v.begin() + (i + 1) * kSector); };
  EXPECT_EQ(sector(first, 0), sector(image, 0));
  EXPECT_EQ(sector(first, 2), sector(image, 2));
  EXPECT_NE(sector(first, 1), sector(image, 1));
  EXPECT_NE(sector(first, 1), sector(second, 1));

  // Reads of other sectors, flaky ones too, change nothing in sector 21's
  // flakes: its first read is the same on another drive with the same seed.
  f.flakySectors = {5, 21};
  auto other = Make(f);
  std::vector<uint8_t> elsewhere, again;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(ReadCd(*other, 4, 3, elsewhere).status, kStatusGood);
  // This drive has read sector 5 three times by now, and takes 21 alone instead of inside a longer
  // read; neither may change the result.
  ASSERT_EQ(ReadCd(*other, 21, 1, again).status, kStatusGood);
  EXPECT_EQ(again, sector(first, 1));
}

TEST_F(VirtualDriveTest, BlockReadsFollowModeSelect) {
  auto drive = Make();
  std::vector<uint8_t> data(kSector);
  const uint8_t read10[10] = {0x28, 0, 0, 0, 0, 5, 0, 0, 1, 0};
  EXPECT_EQ(drive->Execute(read10, DataDirection::kIn, data).sense[12], 0x64);  // audio at 2,048 bytes
  // An 8-byte mode header, whose last byte gives the descriptor length 8, then the block
  // descriptor: density 0x82 and the block length 0x0930 = 2352.
  uint8_t params[16] = {0, 0, 0, 0, 0, 0, 0, 8, 0x82, 0, 0, 0, 0, 0, 0x09, 0x30};
  const uint8_t select10[10] = {0x55, 0, 0, 0, 0, 0, 0, 0, 16, 0};
  ASSERT_EQ(drive->Execute(select10, DataDirection::kOut, params).status, kStatusGood);
  EXPECT_EQ(drive->blockLength(), kSector);
  EXPECT_EQ(drive->density(), 0x82);
  ASSERT_EQ(drive->Execute(read10, DataDirection::kIn, data).status, kStatusGood);
  EXPECT_EQ(data, Expected(5, 1));
  const auto commands = drive->Commands();
  // The rejected read counts as well, so MODE SELECT is at index 1, and its parameter bytes are
  // kept with it.
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[1].dataOut, std::vector<uint8_t>(params, params + 16));
}

TEST_F(VirtualDriveTest, AnswersInquiryAndRejectsUnknownCommands) {
  auto drive = Make();
  std::vector<uint8_t> data(36);
  const uint8_t inquiry[6] = {0x12, 0, 0, 0, 36, 0};
  ASSERT_EQ(drive->Execute(inquiry, DataDirection::kIn, data).status, kStatusGood);
  EXPECT_EQ(data[0], 5);
  // Vendor (8 bytes) and product (16) are padded with spaces; the last 4 bytes, the revision, are
  // left out.
  EXPECT_EQ(std::string(data.begin() + 8, data.end() - 4), "ONDREL  VIRTUAL CD-ROM  ");
  const uint8_t unknown[6] = {0xFF};
  const ScsiReply r = drive->Execute(unknown, DataDirection::kNone, {});
  EXPECT_EQ(r.status, kStatusCheckCondition);
  EXPECT_EQ(r.sense[12], 0x20);
}

TEST(VirtualDriveConfigTest, ReadsItsSectionAndSectorLists) {
  const auto profile = PrivateProfile::FromText(
      "[VirtualDrive]\nImage=disc.cue\nJitterFrames=12\nErrorSectors=5, 9-11,x,20-1\nReadOffset=-6\n"
      "NoMediumFrom=3000\nQShift=-2\n");
  const auto config = VirtualDriveConfig::FromProfile(profile, "/images");
  ASSERT_TRUE(config);
  EXPECT_EQ(config->image, "/images/disc.cue");
  EXPECT_EQ(config->faults.jitterFrames, 12);
  // Blanks after a comma are allowed, x is skipped, and 20-1 gives nothing because it runs
  // backwards.
  EXPECT_EQ(config->faults.errorSectors, (std::set<int32_t>{5, 9, 10, 11}));
  EXPECT_EQ(config->faults.readOffsetFrames, -6);
  EXPECT_EQ(config->faults.noMediumFrom, 3000);
  EXPECT_EQ(config->faults.qShift, -2);
  EXPECT_FALSE(VirtualDriveConfig::FromProfile(PrivateProfile::FromText("[VirtualDrive]\nImage=\n"), "/"));
}

TEST(VirtualDriveConfigTest, SectorNumbersBeyondTheDiscAreSkipped) {
  // Found by fuzzing: a number too long for strtol ran the range loop past LONG_MAX.
  const auto profile = PrivateProfile::FromText(
      "[VirtualDrive]\nImage=disc.cue\nErrorSectors=" + std::string(84, '3') +
      "80, 00-yyy, 12\nFlakySectors=2147483646-2147483647, 2147483647-2147483648, 4294967297, 7\n");
  const auto config = VirtualDriveConfig::FromProfile(profile, "/");
  ASSERT_TRUE(config);
  // 00-yyy is dropped whole, not read as sector 0, and the bad entries do not stop 12 from being
  // read.
  EXPECT_EQ(config->faults.errorSectors, (std::set<int32_t>{12}));
  // 2147483647 is the largest int32_t, so a 32-bit loop counter stepping past it would overflow.
  // 4294967297 is 2^32 + 1 and would turn into sector 1 if it were cut to 32 bits.
  EXPECT_EQ(config->faults.flakySectors, (std::set<int32_t>{7, 2147483646, 2147483647}));
}

TEST(DiscImageTest, RejectsBrokenSheets) {
  TempDir dir;
  test::WriteTextFile(dir.path() / "a.cue", "FILE \"missing.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  auto missing = DiscImage::Open(dir.path() / "a.cue");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.text().find("missing.bin"), std::string::npos);
  test::WriteTextFile(dir.path() / "b.cue", "not a cue sheet\n");
  EXPECT_FALSE(DiscImage::Open(dir.path() / "b.cue"));
  // none.cue is never written, so this covers a sheet that cannot be opened at all.
  EXPECT_FALSE(DiscImage::Open(dir.path() / "none.cue"));
}

}  // namespace
}  // namespace quaverly::vdrive
