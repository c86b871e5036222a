/*
 * Drives the CR_ functions, which act on the instance CR_Init creates, against virtual drives.
 * Each test writes an ini file, hands it to CR_Init together with a fake pass-through, and
 * compares the drive list, the settings, the tray lock or the table of contents with what the ini
 * text and the disc image imply. CR_Init answers 0 when it found a drive and 1 when it found none.
 * Tests that start the layer in a loop take it down with CR_DeInit before the next round.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>

#include "CdFixture.h"
#include "cd/AspiCD.h"
#include "cd/CdLayer.h"

namespace quaverly::cd::test {
namespace {

namespace fs = std::filesystem;
const std::string kModel = "ONDREL  VIRTUAL CD-ROM  ";
// The model name as an ini section name: each space becomes an underscore, the two padding spaces
// at the end included.
const std::string kSection = "ONDREL__VIRTUAL_CD-ROM__";

class CdLayerTest : public ::testing::Test {
 protected:
  TestCdLayer cdLayer_;

  void SetUp() override {
    layout_.trackSectors = {300, 200};
    cue_ = MakeDisc(dir_, layout_);
  }
  // Also runs after tests that have already called CR_DeInit themselves, so a second call has to
  // be harmless.
  void TearDown() override { CR_DeInit(); }

  fs::path Ini(const std::string& text) {
    // One fixed name, so a later call in the same test replaces the earlier settings.
    const fs::path ini = dir_.path() / "Brondel.ini";
    quaverly::test::WriteTextFile(ini, text);
    return ini;
  }
  // `count` drives of the same model behind the fake pass-through.
  std::shared_ptr<FakeSgIo> Drives(int count) {
    auto sgio = std::make_shared<FakeSgIo>();
    for (int i = 0; i < count; ++i) sgio->drives.push_back(MakeDrive(cue_));
    return sgio;
  }

  TempDir dir_;
  mkdisc::DiscLayout layout_;
  fs::path cue_;
};

TEST_F(CdLayerTest, WithoutDrivesEveryCallTakesItsNoInstancePath) {
  EXPECT_EQ(CR_Init(Ini("[Debug]\nDebugCDRip=0\n"), {std::make_shared<FakeSgIo>()}), 1);
  EXPECT_EQ(CR_Instance(), nullptr);
  // The count is 1 even without an instance, so it cannot tell whether a drive exists; the result
  // of CR_Init or CR_Instance can.
  EXPECT_EQ(CR_GetDriveCount(), 1);
  EXPECT_EQ(CR_TestUnitReady(), 1);
  EXPECT_FALSE(CR_SetActiveDrive(0));
  CR_LockCD(true);
  EXPECT_FALSE(CR_ReadToc().ok());
  EXPECT_EQ(CR_GetNumTocEntries(), 0);
  const TocEntry e = CR_GetTocEntry(0);
  EXPECT_EQ(e.dwStartSector, 0);
  EXPECT_EQ(e.btTrackNumber, 0);
  EXPECT_EQ(CR_LoadSettings(), 1);
  EXPECT_EQ(CR_SaveSettings(), 1);
}

TEST_F(CdLayerTest, FindsTheConfiguredVirtualDriveAndReadsItsToc) {
  // The fake pass-through holds no drives, so the one found comes from the ini's image, which lies
  // in the same directory as the ini file.
  ASSERT_EQ(CR_Init(Ini("[VirtualDrive]\nImage=disc.cue\n"), {std::make_shared<FakeSgIo>()}), 0);
  EXPECT_EQ(CR_GetDriveCount(), 1);
  EXPECT_EQ(CR_GetDriveName(0), kModel);
  EXPECT_EQ(CR_GetDriveDevice(0), "virtual");
  EXPECT_EQ(CR_TestUnitReady(), 1);
  EXPECT_TRUE(CR_ReadToc().ok());
  // The lead-out is not counted: two tracks give 2, yet index 2 is valid and holds track 0xAA at
  // 300 + 200 = 500.
  ASSERT_EQ(CR_GetNumTocEntries(), 2);
  EXPECT_EQ(CR_GetTocEntry(1).dwStartSector, 300);
  EXPECT_EQ(CR_GetTocEntry(2).btTrackNumber, 0xAA);
  EXPECT_EQ(CR_GetTocEntry(2).dwStartSector, 500);
  EXPECT_EQ(CR_GetTocEntry(500).dwStartSector, 0);  // outside the table: zeros, not a crash
}

TEST_F(CdLayerTest, SameModelDrivesAreNumberedAndReadTheirOwnSections) {
  // Drive 0 reads the section named after its model, its twins read (1) and (2). An empty value
  // counts as absent, so drive 2 still gets 20 from the defaults section.
  const fs::path ini = Ini("[CDROM_DEFAULTS]\nnNumReadSectors=20\n[" + kSection +
                           "]\nnSpeed=4\n[(1)]\nnSpeed=8\n[(2)]\nnSpeed=12\nnNumReadSectors=\n");
  auto sgio = Drives(3);
  ASSERT_EQ(CR_Init(ini, {sgio}), 0);
  ASSERT_EQ(CR_GetDriveCount(), 3);
  EXPECT_EQ(CR_GetDriveName(0), kModel);
  EXPECT_EQ(CR_GetDriveName(1), "(1)");
  EXPECT_EQ(CR_GetDriveName(2), "(2)");
  EXPECT_EQ(CR_GetDriveDevice(2), "/dev/sr2");
  const int speeds[] = {4, 8, 12};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(CR_Instance()->Drive(i).nSpeed, speeds[i]) << i;
    EXPECT_EQ(CR_Instance()->Drive(i).nNumReadSectors, 20) << i;  // from the defaults section
    // No section sets this key, so 7 is the built-in value.
    EXPECT_EQ(CR_Instance()->Drive(i).nNumOverlapSectors, 7) << i;
  }
  // Every device is opened without blocking, read-write first.
  ASSERT_FALSE(sgio->openFlags.empty());
  EXPECT_EQ(sgio->openFlags[0], O_RDWR | O_NONBLOCK);
}

TEST_F(CdLayerTest, ActiveDriveIsClampedToTheList) {
  // With two drives the valid indexes are 0 and 1: 7 drops to 1, -3 rises to 0, and an empty value
  // gives 0.
  const struct {
    const char* nActive;
    int active;
  } cases[] = {{"7", 1}, {"-3", 0}, {"1", 1}, {"", 0}};
  for (const auto& c : cases) {
    ASSERT_EQ(CR_Init(Ini(std::string("[CD-ROM]\nnActive=") + c.nActive + "\nnTransportLayer=1\n"), {Drives(2)}), 0);
    EXPECT_EQ(CR_GetActiveDrive(), c.active) << c.nActive;
    EXPECT_EQ(CR_GetTransport(), 1);
    // A bad index is refused here, whereas the same value in the ini would be clamped.
    EXPECT_FALSE(CR_SetActiveDrive(2));
    CR_DeInit();
  }
}

TEST_F(CdLayerTest, DriveTypeFixesTheCommandSet) {
  // Each row reads these same six values, so a different result shows what the type imposes: type
  // 0 turns ReadMethod 5 into 0 and SetSpeed 2 into 1.
  const std::string custom = "ReadMethod=5\nSetSpeed=2\nEndian=0\nnDensity=130\nEnableMode=1\nbAtapi=1\n";
  struct Want {
    int driveType, readMethod, setSpeed, endian, density, enableMode, atapi;
  };
  const Want cases[] = {
      {19, 5, 2, 0, 130, 1, 1},     // keeps every value read
      {17, 5, 0, 1, 0, 0, 0},       // keeps the read method only
      {0, 0, 1, 1, 0, 0, 1},        {2, 1, 4, 1, 0x82, 1, 0}, {4, 2, 6, 1, 0, 0, 0},
      {8, 1, 5, 0, 0, 1, 0},        {14, 3, 2, 1, 0, 0, 0},   {16, 5, 3, 1, 0, 1, 0},
      {25, 5, 0, 1, 0, 0, 0},
  };
  for (const Want& w : cases) {
    ASSERT_EQ(CR_Init(Ini("[" + kSection + "]\nDriveType=" + std::to_string(w.driveType) + "\n" + custom),
                      {Drives(1)}),
              0);
    const DriveParams& d = CR_Instance()->Active();
    EXPECT_EQ(d.ReadMethod, w.readMethod) << w.driveType;
    EXPECT_EQ(d.SetSpeed, w.setSpeed) << w.driveType;
    EXPECT_EQ(d.Endian, w.endian) << w.driveType;
    EXPECT_EQ(d.nDensity, w.density) << w.driveType;
    EXPECT_EQ(d.EnableMode, w.enableMode) << w.driveType;
    EXPECT_EQ(d.bAtapi, w.atapi) << w.driveType;
    CR_DeInit();
  }
}

TEST_F(CdLayerTest, SavingSettingsLeavesTheFileAsItWas) {
  // A comment, CRLF line ends, uneven spacing and no final newline are details that a rewritten
  // file could easily lose.
  const std::string text = "; drives\r\n[" + kSection + "]\r\nnSpeed = 4\r\nDriveType=19\r\n[CD-ROM]\r\nnActive=0";
  const fs::path ini = Ini(text);
  const auto before = fs::last_write_time(ini);
  ASSERT_EQ(CR_Init(ini, {Drives(1)}), 0);
  // Makes the settings in memory differ from the file, so that writing them back would show in the
  // text.
  CR_Instance()->Active().nSpeed = 40;
  EXPECT_EQ(CR_SaveSettings(), 0);
  EXPECT_EQ(quaverly::test::ReadTextFile(ini), text);
  EXPECT_EQ(fs::last_write_time(ini), before);
}

TEST_F(CdLayerTest, LockFollowsTheDriveSetting) {
  auto sgio = Drives(1);
  ASSERT_EQ(CR_Init(Ini("[" + kSection + "]\nbLockDuringRead=1\n"), {sgio}), 0);
  CR_LockCD(true);
  EXPECT_TRUE(sgio->drives[0]->locked());
  CR_LockCD(false);
  EXPECT_FALSE(sgio->drives[0]->locked());
  // Changed in memory after CR_Init: the lock call goes by the current value, not by the one read
  // at start.
  CR_Instance()->Active().bLockDuringRead = 0;
  CR_LockCD(true);
  EXPECT_FALSE(sgio->drives[0]->locked());
}

}  // namespace
}  // namespace quaverly::cd::test
