/*
 * Checks ReadDiscLayout on discs whose pregaps, codes and flags are known in advance. Read writes
 * such a disc, puts a virtual drive over it, opens it through the session and drive classes, and
 * returns the layout found. Faults given to the virtual drive, or a hook on the fake pass-through,
 * make the Q sub-channel shifted, patchy or unavailable. What cannot be determined has to come
 * back as an empty pregap with a note, not as a guess.
 */
#include <gtest/gtest.h>

#include "CdFixture.h"
#include "cd/CDInfo.h"
#include "cd/DiscLayout.h"
#include "cd/Drive.h"
#include "support/GappedDisc.h"

namespace quaverly::cd::test {
namespace {

namespace fs = std::filesystem;
using quaverly::test::GappedTrack;

// The fake pass-through lives as long as the fixture, so a hook set before Read is in force during
// it. Session and drive live only inside Read; the layout outlasts them because it is returned by
// value.
class DiscLayoutTest : public ::testing::Test {
 protected:
  // The layout the drive layer reads from a virtual drive over `tracks`.
  DiscLayout Read(const std::vector<GappedTrack>& tracks, vdrive::DriveFaults faults = {},
                  const std::string& catalog = {}) {
    const fs::path cue = dir_.path() / "disc.cue";
    quaverly::test::WriteGappedDisc(cue, tracks, catalog);
    // Replaces the whole list, so a second Read in one test again sees exactly one drive.
    sgio_->drives = {MakeDrive(cue, std::move(faults))};
    const fs::path ini = dir_.path() / "Brondel.ini";
    quaverly::test::WriteTextFile(ini, "[Debug]\nDebugCDRip=0\n");
    auto session = DriveSession::Start(ini, {sgio_});
    EXPECT_TRUE(session.ok()) << session.text();
    auto drive = Drive::Open(0);
    EXPECT_TRUE(drive.ok());
    CDInfo disc;
    EXPECT_TRUE(drive->ReadDisc(disc).ok());
    // Keeps the table of contents' start sectors for tests that compare them with the layout.
    starts_.clear();
    for (int i = 0; i < disc.trackCount; ++i) starts_.push_back(disc.tracks[i].startSector);
    return ReadDiscLayout(*drive, disc);
  }

  TestCdLayer cdLayer_;
  TempDir dir_;
  std::shared_ptr<FakeSgIo> sgio_ = std::make_shared<FakeSgIo>();
  std::vector<int32_t> starts_;
};

TEST_F(DiscLayoutTest, FindsEveryPregapExactly) {
  // Covers no gap, a single sector, odd lengths and the common 150 sectors, with a track without a
  // gap between two that have one.
  const std::vector<GappedTrack> tracks = {{0, 400}, {1, 300}, {32, 250}, {150, 500}, {0, 200}, {75, 90}};
  const DiscLayout layout = Read(tracks);
  ASSERT_TRUE(layout.subChannel);
  ASSERT_EQ(layout.tracks.size(), tracks.size());
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    // An empty pregap means unknown, which differs from a known pregap of 0.
    ASSERT_TRUE(layout.tracks[i].pregap) << "track " << i + 1;
    EXPECT_EQ(*layout.tracks[i].pregap, tracks[i].pregap) << "track " << i + 1;
  }
  EXPECT_EQ(layout.hiddenSectors, 0);
  // The message is only evaluated when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(layout.notes.empty()) << layout.notes.front();
}

// The drive returns the Q frame of a neighbouring sector: each frame's
// absolute time places it. One too far off counts as unreadable, so the
// pregaps are then unknown rather than wrong.
TEST_F(DiscLayoutTest, PlacesQFramesByTheirOwnTimeWhenTheDriveReturnsANeighboursFrame) {
  const std::vector<GappedTrack> tracks = {{0, 400}, {1, 300}, {32, 250}, {150, 500}, {0, 200}};
  // Offsets in both directions, since a frame may belong to a sector before or after the one asked
  // for.
  for (const int shift : {1, -1, 2, -2}) {
    SCOPED_TRACE(shift);
    vdrive::DriveFaults faults;
    faults.qShift = shift;
    const DiscLayout layout = Read(tracks, faults);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      ASSERT_TRUE(layout.tracks[i].pregap) << "track " << i + 1;
      EXPECT_EQ(*layout.tracks[i].pregap, tracks[i].pregap) << "track " << i + 1;
    }
    EXPECT_TRUE(layout.notes.empty()) << layout.notes.front();
  }
  vdrive::DriveFaults farOff;
  farOff.qShift = 20;
  const DiscLayout layout = Read(tracks, farOff);
  // Starts at the second track: the first gets no note, so five tracks give four.
  for (std::size_t i = 1; i < tracks.size(); ++i) EXPECT_FALSE(layout.tracks[i].pregap) << "track " << i + 1;
  EXPECT_EQ(layout.notes.size(), tracks.size() - 1);
}

TEST_F(DiscLayoutTest, StepsOverBadFramesNearABoundaryAndGivesUpWhenTheBoundaryIsUnreadable) {
  const std::vector<GappedTrack> tracks = {{0, 400}, {32, 300}, {150, 300}};
  // Track 2's index 0 starts at 400, track 3's at 732.
  vdrive::DriveFaults faults;
  // Sectors 399 and 400 stay readable, which still pins track 2's start. With 731 and 732 both
  // lost, track 3 could begin at 731, 732 or 733, a pregap of 151, 150 or 149 before its index 1
  // at 882.
  faults.badQSectors = {395, 398, 401, 403, 300, 200, 731, 732};
  const DiscLayout layout = Read(tracks, faults);
  ASSERT_TRUE(layout.tracks[1].pregap);
  EXPECT_EQ(*layout.tracks[1].pregap, 32);
  EXPECT_FALSE(layout.tracks[2].pregap);
  ASSERT_EQ(layout.notes.size(), 1u);
  EXPECT_EQ(layout.notes[0], "The pregap of track 3 is unknown: the Q sub-channel around its start could not be read");
}

TEST_F(DiscLayoutTest, ReportsIsrcCatalogueNumberAndPreEmphasis) {
  const DiscLayout layout =
      Read({{0, 300, "GBAYE0601498", true}, {10, 300}, {0, 300, "USRC17607839"}}, {}, "0724384260927");
  EXPECT_EQ(layout.mcn, "0724384260927");
  EXPECT_EQ(layout.tracks[0].isrc, "GBAYE0601498");
  // A track without a code gives an empty string, not the code of its neighbour.
  EXPECT_EQ(layout.tracks[1].isrc, "");
  EXPECT_EQ(layout.tracks[2].isrc, "USRC17607839");
  EXPECT_TRUE(layout.tracks[0].preemphasis);
  EXPECT_FALSE(layout.tracks[1].preemphasis);
  EXPECT_FALSE(layout.tracks[2].preemphasis);
}

TEST_F(DiscLayoutTest, AudioBeforeTrackOneIsTheHiddenTrack) {
  // Track 1's pregap is counted from sector 0, so its start, its pregap and the hidden length are
  // all 450.
  const DiscLayout layout = Read({{450, 300}, {2, 300}});
  EXPECT_EQ(starts_[0], 450);
  EXPECT_EQ(layout.hiddenSectors, 450);
  EXPECT_EQ(*layout.tracks[0].pregap, 450);
  EXPECT_EQ(*layout.tracks[1].pregap, 2);
}

TEST_F(DiscLayoutTest, ADriveWithoutSubChannelReadsLeavesThePregapsUnknownAndSaysSo) {
  sgio_->hook = [](std::size_t, sg_io_hdr_t& h) -> std::optional<int> {
    const auto* cdb = static_cast<const uint8_t*>(h.cmdp);
    // Refuses only READ CD (0xBE) with a sub-channel selected in byte 10. The table of contents
    // and plain audio reads still reach the virtual drive.
    if (cdb[0] != 0xBE || cdb[10] == 0) return std::nullopt;
    const uint8_t sense[14] = {0x70, 0, 0x05, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0x24};  // invalid field in CDB
    h.status = 0x02;  // CHECK CONDITION
    h.masked_status = 0x01;
    h.host_status = 0;
    h.driver_status = 0x08;
    // Writes no more sense bytes than the caller's buffer takes, and reports that number.
    h.sb_len_wr = static_cast<uint8_t>(std::min<int>(sizeof sense, h.mx_sb_len));
    std::copy_n(sense, h.sb_len_wr, h.sbp);
    h.info = SG_INFO_CHECK;
    // The ioctl itself succeeds; the refusal is carried by the status and sense data.
    return 0;
  };
  const DiscLayout layout = Read({{0, 300, "", true}, {32, 300}});
  EXPECT_FALSE(layout.subChannel);
  EXPECT_FALSE(layout.tracks[1].pregap);
  EXPECT_TRUE(layout.tracks[0].preemphasis);  // from the table of contents
  ASSERT_FALSE(layout.notes.empty());
  EXPECT_NE(layout.notes[0].find("does not read the Q sub-channel"), std::string::npos) << layout.notes[0];
  EXPECT_NE(layout.notes[0].find("no gap detection"), std::string::npos);
}

}  // namespace
}  // namespace quaverly::cd::test
