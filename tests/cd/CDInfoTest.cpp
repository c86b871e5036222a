/*
 * Checks the values CDInfo derives from a table of contents: disc and volume identifiers, track
 * ends, durations and titles. Some tests write an image and read it through the virtual drive,
 * with libdiscid as an independent reference for the identifier; others fill the record directly
 * through Toc(). Track numbers passed to the methods start at 1, while the tracks array starts at
 * 0 and holds the lead-out after the last track.
 */
#include <gtest/gtest.h>

#include <discid/discid.h>

#include <numeric>

#include "CdFixture.h"
#include "cd/CDInfo.h"
#include "cd/CdLayer.h"

namespace quaverly::cd::test {
namespace {

namespace fs = std::filesystem;

// freedb identifier of a table of contents, computed by libdiscid.
std::string LibDiscIdFreedb(const CDInfo& info) {
  std::vector<int> offsets(static_cast<std::size_t>(info.trackCount) + 1);
  // libdiscid wants the lead-out in slot 0 and the tracks from slot 1. The 150 sectors turn
  // logical addresses into absolute ones, which count the two seconds before sector 0.
  offsets[0] = info.tracks[info.trackCount].startSector + 150;
  for (int i = 0; i < info.trackCount; ++i) offsets[i + 1] = info.tracks[i].startSector + 150;
  DiscId* disc = discid_new();
  EXPECT_TRUE(discid_put(disc, 1, info.trackCount, offsets.data()));
  // The returned text belongs to the disc object, so it is copied before the object is freed.
  std::string id = discid_get_freedb_id(disc);
  discid_free(disc);
  return id;
}

// CDInfo of an image read through the virtual drive.
CDInfo ReadDisc(const TempDir& dir, const mkdisc::DiscLayout& layout) {
  // The CR_ functions below work on this layer, so it has to exist before the first of them and
  // outlive CR_DeInit.
  TestCdLayer cdLayer;
  MakeDisc(dir, layout);
  const fs::path ini = dir.path() / "Brondel.ini";
  quaverly::test::WriteTextFile(ini, "[VirtualDrive]\nImage=disc.cue\n");
  EXPECT_EQ(CR_Init(ini, {std::make_shared<FakeSgIo>()}), 0);
  CDInfo info(ini);
  EXPECT_TRUE(info.ReadToc().ok());
  info.ReadCDInfo();
  CR_DeInit();
  return info;
}

// Uneven but repeatable lengths from base up to base + spread - 1: with base 100 and spread 500,
// track 12 gets 100 + 11 * 37 = 507 sectors.
std::vector<int32_t> Lengths(int count, int base, int spread) {
  std::vector<int32_t> v;
  for (int i = 0; i < count; ++i) v.push_back(base + (i * 37) % spread);
  return v;
}

TEST(CDInfoTest, DiscIdMatchesLibdiscid) {
  struct Case {
    const char* name;
    std::vector<int32_t> tracks;
    int32_t pregap = 0;
    int32_t dataTrack = 0;
  };
  const Case cases[] = {
      {"one track", {18002}},
      {"twelve tracks", Lengths(12, 150, 900)},
      {"99 tracks", Lengths(99, 8, 40)},
      {"first track after sector 0", Lengths(5, 200, 400), 182},
      {"enhanced CD", Lengths(12, 100, 500), 0, 900},
  };
  for (const Case& c : cases) {
    TempDir dir;
    mkdisc::DiscLayout layout;
    layout.trackSectors = c.tracks;
    layout.pregapSectors = c.pregap;
    layout.dataTrackSectors = c.dataTrack;
    const CDInfo info = ReadDisc(dir, layout);
    // The data track of an enhanced CD counts as a track and enters the identifier.
    ASSERT_EQ(info.trackCount, int(c.tracks.size()) + (c.dataTrack > 0)) << c.name;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", info.discId);
    EXPECT_EQ(hex, LibDiscIdFreedb(info)) << c.name;
    EXPECT_EQ(info.tracks[0].startSector, c.pregap) << c.name;
  }
}

// Between the last audio sector and the data track lie 11400 sectors: lead-out 6750, lead-in 4500
// and pregap 150. The audio track therefore ends 11401 sectors before the data start, not one.
TEST(CDInfoTest, AudioSessionEndsBeforeTheDataSessionLeadIn) {
  TempDir dir;
  mkdisc::DiscLayout layout;
  layout.trackSectors = Lengths(12, 100, 500);
  layout.dataTrackSectors = 900;
  const CDInfo info = ReadDisc(dir, layout);
  const int32_t dataStart = info.GetStartSector(13);
  EXPECT_EQ(info.GetEndSector(12), dataStart - 11401);
  EXPECT_EQ(info.GetEndSector(12), info.GetStartSector(12) + layout.trackSectors[11] - 1);  // the last audio sector
  EXPECT_EQ(info.GetTrackSize(12), int64_t(layout.trackSectors[11] - 1) * 2352);
  EXPECT_EQ(info.GetEndSector(11), info.GetStartSector(12) - 1);
  EXPECT_EQ(info.GetEndSector(13), info.tracks[13].startSector - 1);
  EXPECT_FALSE(info.IsAudioTrack(13));
  EXPECT_TRUE(info.IsAudioTrack(12));
  EXPECT_EQ(info.tracks[12].title, "数据轨道 13");
  EXPECT_EQ(info.tracks[11].title, "音频轨道 12");
  EXPECT_EQ(info.discSeconds, (info.tracks[13].startSector - 1 + 151) / 75);
}

// A table of contents written straight into the record.
CDInfo Toc(std::vector<std::pair<uint8_t, int32_t>> flagsAndStarts) {
  CDInfo info;
  info.trackCount = static_cast<int32_t>(flagsAndStarts.size()) - 1;
  for (std::size_t i = 0; i < flagsAndStarts.size(); ++i) {
    info.tracks[i].flags = flagsAndStarts[i].first;
    info.tracks[i].startSector = flagsAndStarts[i].second;
    info.tracks[i].trackNumber = i + 1 == flagsAndStarts.size() ? 0xAA : static_cast<uint8_t>(i + 1);
  }
  return info;
}

// Track 1 is data and track 2 audio, yet the change of kind between them moves no end. A track
// number beyond the disc yields -1.
TEST(CDInfoTest, FirstTrackNeverGetsTheSessionCorrection) {
  const CDInfo info = Toc({{0x14, 0}, {0x10, 20000}, {0x10, 30000}, {0x10, 40000}});
  EXPECT_EQ(info.GetEndSector(1), 19999);
  EXPECT_EQ(info.GetEndSector(2), 29999);
  EXPECT_EQ(info.GetEndSector(7), -1);
  EXPECT_EQ(info.GetStartSector(7), -1);
}

TEST(CDInfoTest, OnlyADataTrackAfterAudioGetsTheSessionCorrection) {
  // Pre-emphasis and copy-permitted bits differ between audio tracks of one session.
  const CDInfo info = Toc({{0x10, 0}, {0x11, 20000}, {0x12, 30000}, {0x14, 51400}, {0x14, 60000}});
  EXPECT_EQ(info.GetEndSector(2), 29999);
  EXPECT_EQ(info.GetEndSector(3), 51400 - 11401);
}

// 75 frames make a second: 18002 = 240 * 75 + 2, hence 4:00.02.
TEST(CDInfoTest, DurationTextCountsMinutesSecondsAndFrames) {
  const CDInfo info = Toc({{0x10, 0}, {0x10, 18002}, {0x10, 18002 + 75}});
  EXPECT_EQ(info.GetTrackDuration(1), "4:00.02");
  EXPECT_EQ(info.GetTrackDuration(2), "0:01.00");
}

// Minute, second and frame in one byte each; position 150 is second 2 and gives 0x000200.
uint32_t Packed(int32_t p) { return uint32_t(p / 4500) << 16 | uint32_t(p / 75 % 60) << 8 | uint32_t(p % 75); }

// The sum stops after the track whose successor has other flags, but a change right after track 1
// does not stop it: the second case adds tracks 1 to 3. The lead-out start, unpacked, is added
// only for a single track.
TEST(CDInfoTest, VolumeIdSumsPositionsUntilTheFlagsChange) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint8_t, int32_t>> toc;
    uint32_t want;
  };
  const Case cases[] = {
      {"one track adds the lead-out start", {{0x10, 0}, {0x10, 18002}}, Packed(150) + 18002},
      {"flags of 1 and 2 differ, 2 and 3 equal",
       {{0x14, 0}, {0x10, 1000}, {0x10, 2000}, {0x14, 3000}, {0x14, 4000}, {0x14, 5000}},
       Packed(150) + Packed(1150) + Packed(2150)},
      {"all audio", {{0x10, 32}, {0x10, 9000}, {0x10, 20000}, {0x10, 30000}},
       Packed(182) + Packed(9150) + Packed(20150)},
  };
  for (const Case& c : cases) EXPECT_EQ(Toc(c.toc).CalculateVolumeID(), c.want) << c.name;
}

// The lead-out at 4500 is second (4500 + 150) / 75 = 62, and 62 - 2 leaves 60 seconds.
TEST(CDInfoTest, DigitSumCountsWholeSecondsFromTheProgramStart) {
  // Track 1 at sector 0 is second 2: digit sum 2; one 60-second track.
  CDInfo info = Toc({{0x10, 0}, {0x10, 4500}});
  EXPECT_EQ(info.CalculateDiscID(), (2u << 24) | (60u << 8) | 1u);
  // CalculateDiscID also fills in discSeconds, so this check has to follow the call; the value is
  // 62.
  EXPECT_EQ(info.discSeconds, (4499 + 151) / 75);
}

}  // namespace
}  // namespace quaverly::cd::test
