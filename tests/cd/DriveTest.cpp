/*
 * Tests DriveSession, Drive and the track reader on two virtual drives that hold the same disc.
 * Start writes the disc and brings the layer up; the returned session keeps it up until it is
 * destroyed, and drives are opened only in between. The tests cover choosing a drive, reading the
 * disc with album texts, naming faults, moving the tray and reading a track in chunks. The
 * commands, lock and tray state recorded by the virtual drives show what reached them.
 */
#include <gtest/gtest.h>

#include "CdFixture.h"
#include "cd/AspiCD.h"
#include "cd/CDInfo.h"
#include "cd/Drive.h"
#include "mkdisc/DiscWriter.h"

namespace quaverly::cd::test {
namespace {

namespace fs = std::filesystem;
constexpr int kSector = 2352;

// Album texts for any disc.
class KnownAlbum : public IAlbumInfoSource {
 public:
  // Fills any disc and reports success, so a test can tell that ReadDisc asked this source.
  bool FillAlbumInfo(CDInfo& info) override {
    info.artist = "Known Artist";
    return true;
  }
};

class DriveTest : public ::testing::Test {
 protected:
  TestCdLayer cdLayer_;

  // Two drives over discs of `layout`; the layer is up while the session lives.
  DriveSession Start(const mkdisc::DiscLayout& layout) {
    layout_ = layout;
    const fs::path cue = MakeDisc(dir_, layout_);
    // A new pass-through for each call, so a hook set in an earlier round does not carry over.
    sgio_ = std::make_shared<FakeSgIo>();
    drives_ = {MakeDrive(cue), MakeDrive(cue)};
    sgio_->drives = drives_;
    auto session = DriveSession::Start(Ini(), {sgio_});
    EXPECT_TRUE(session.ok()) << session.text();
    // The session moves to the caller, whose scope then decides when the layer goes down.
    return std::move(*session);
  }
  fs::path Ini() const {
    const fs::path ini = dir_.path() / "Brondel.ini";
    quaverly::test::WriteTextFile(ini, "[Debug]\nDebugCDRip=0\n");
    return ini;
  }
  static mkdisc::DiscLayout Audio() {
    mkdisc::DiscLayout layout;
    layout.trackSectors = {60, 40};
    return layout;
  }

  TempDir dir_;
  mkdisc::DiscLayout layout_;
  std::vector<std::shared_ptr<vdrive::VirtualDrive>> drives_;
  std::shared_ptr<FakeSgIo> sgio_;
};

// READ TOC answered with one data track from sector 0 to 900.
std::optional<int> DataOnlyToc(std::size_t, sg_io_hdr_t& h) {
  // Other commands get no value here and go on to the virtual drive, so the drive still reports
  // ready.
  if (static_cast<const uint8_t*>(h.cmdp)[0] != 0x43) return std::nullopt;
  return Answer(h, TocAnswer({{0x14, 1, 0}, {0x14, 0xAA, 900}}));
}

TEST_F(DriveTest, OpensByIndexOrTheActiveDriveAndRefusesOthers) {
  // Runs before Start, when there is no layer to take the active drive from.
  EXPECT_FALSE(Drive::Open().ok());  // the layer is not up
  DriveSession session = Start(Audio());
  ASSERT_EQ(session.List().size(), 2u);
  EXPECT_EQ(session.List()[1].name, "(1)");
  EXPECT_EQ(Drive::Open()->index(), 0);
  EXPECT_EQ(Drive::Open(1)->index(), 1);
  // -1 is refused like 2 and does not mean the active drive; only leaving the argument out does.
  for (const int bad : {-1, 2}) EXPECT_EQ(Drive::Open(bad).text(), "there is no drive " + std::to_string(bad) + " (drives: 2)");
}

TEST_F(DriveTest, TheSessionTakesTheLayerDownWhenItGoes) {
  { DriveSession session = Start(Audio()); }
  EXPECT_EQ(cdLayer_.layer.instance(), nullptr);
  EXPECT_FALSE(Drive::Open(0).ok());
}

TEST_F(DriveTest, ReadsTheDiscOfItsOwnDriveWithTheKnownAlbumTexts) {
  DriveSession session = Start(Audio());
  ASSERT_TRUE(Drive::Open(0)->Eject().ok());  // drive 0 empty: drive 1 must answer for itself
  auto drive = Drive::Open(1);
  CDInfo disc(Ini());
  KnownAlbum known;
  const DiscRead read = drive->ReadDisc(disc, {.known = &known, .requireAudio = true});
  ASSERT_TRUE(read.ok()) << read.Text();
  EXPECT_EQ(disc.trackCount, 2);
  // Track numbers count from 1, so track 2 starts after the 60 sectors of track 1.
  EXPECT_EQ(disc.GetStartSector(2), 60);
  EXPECT_EQ(disc.artist, "Known Artist");
  EXPECT_NE(disc.discId, 0u);
}

TEST_F(DriveTest, ReadDiscNamesWhatStoodInTheWay) {
  struct Case {
    const char* name;
    bool eject;
    bool dataOnly;
    bool requireAudio;
    DiscFault fault;
  };
  // The same data disc is a fault or not depending on requireAudio: the disc can be listed, but
  // audio cannot be demanded of it.
  for (const Case& c : {Case{"tray open", true, false, false, DiscFault::kNotReady},
                        Case{"audio disc", false, false, true, DiscFault::kNone},
                        Case{"data disc, audio required", false, true, true, DiscFault::kNoAudio},
                        Case{"data disc listed", false, true, false, DiscFault::kNone}}) {
    // Each case has a session of its own, so an open tray or a hook does not reach the next one.
    DriveSession session = Start(Audio());
    auto drive = Drive::Open(0);
    if (c.eject) {
      ASSERT_TRUE(drive->Eject().ok());
    }
    // Has to follow Start, which replaces sgio_ and any hook on it.
    if (c.dataOnly) sgio_->hook = DataOnlyToc;
    CDInfo disc(Ini());
    EXPECT_EQ(drive->ReadDisc(disc, {.requireAudio = c.requireAudio}).fault, c.fault) << c.name;
  }
  DiscRead notReady{DiscFault::kNotReady, {}};
  EXPECT_EQ(notReady.Text(), "the drive has no disc ready");
  DiscRead unreadable{DiscFault::kUnreadableToc, "medium error"};
  EXPECT_EQ(unreadable.Text(), "cannot read the table of contents: medium error");
}

TEST_F(DriveTest, EjectAndLoadSendStartStopUnitWithLoEj) {
  DriveSession session = Start(Audio());
  auto drive = Drive::Open(1);
  // Drops the commands sent while starting and opening, so only those of the test remain.
  drives_[1]->ClearCommands();
  ASSERT_TRUE(drive->Eject().ok());
  EXPECT_TRUE(drives_[1]->trayOpen());
  EXPECT_FALSE(drive->Ready());
  ASSERT_TRUE(drive->Load().ok());
  EXPECT_FALSE(drives_[1]->trayOpen());
  EXPECT_TRUE(drive->Ready());
  // Ready may send commands of its own, so only START STOP UNIT (0x1B) is collected. In byte 4,
  // 0x02 is LoEj alone, which ejects, and 0x03 adds Start, which loads.
  std::vector<std::vector<uint8_t>> startStop;
  for (const auto& c : drives_[1]->Commands())
    if (c.cdb[0] == 0x1B) startStop.push_back(c.cdb);
  ASSERT_EQ(startStop.size(), 2u);
  EXPECT_EQ(startStop[0], (std::vector<uint8_t>{0x1B, 0, 0, 0, 0x02, 0}));
  EXPECT_EQ(startStop[1], (std::vector<uint8_t>{0x1B, 0, 0, 0, 0x03, 0}));
  // The commands went to drive 1 only.
  EXPECT_FALSE(drives_[0]->trayOpen());
}

TEST_F(DriveTest, ATrackReadsInChunksToItsEndAndReleasesTheTray) {
  // Both ripping modes must deliver the same bytes and treat the tray lock alike.
  for (const int mode : {0, 1}) {
    DriveSession session = Start(Audio());
    auto drive = Drive::Open(0);
    drive->Settings().nRippingMode = mode;
    std::vector<uint8_t> data;
    {
      // Both ends are included: sectors 60 to 99 are the 40 sectors of track 2. The block around
      // the reader ends its life before the lock is checked again.
      auto reader = drive->OpenTrack(60, 99);
      ASSERT_TRUE(reader.ok()) << reader.text();
      EXPECT_TRUE(drives_[0]->locked());
      std::vector<uint8_t> buffer(static_cast<std::size_t>(reader->chunkBytes()));
      for (Chunk chunk; (chunk = reader->Next(buffer, {})).outcome != ChunkOutcome::kDone;) {
        ASSERT_EQ(chunk.outcome, ChunkOutcome::kOk) << mode;
        // Takes only the bytes reported for this chunk, since the last one may not fill the
        // buffer.
        data.insert(data.end(), buffer.begin(), buffer.begin() + chunk.bytes);
      }
      // Even with the whole track read, the reader does not claim 100.
      EXPECT_LE(reader->percent(), 99);
    }
    EXPECT_FALSE(drives_[0]->locked()) << mode;
    std::vector<uint8_t> want(std::size_t(40) * kSector);
    // Sectors are numbered within the track here, so i = 0 is disc sector 60. In all 40 * 2352 =
    // 94080 bytes are compared.
    for (int i = 0; i < 40; ++i) mkdisc::AudioSector(layout_, 2, i, want.data() + std::size_t(i) * kSector);
    EXPECT_EQ(data, want) << mode;
  }
}

TEST_F(DriveTest, AStopReachesTheSecureExtractionAndABadModeOpensNothing) {
  DriveSession session = Start(Audio());
  auto drive = Drive::Open(0);
  drive->Settings().nRippingMode = 1;
  auto reader = drive->OpenTrack(0, 59);
  ASSERT_TRUE(reader.ok());
  std::stop_source stop;
  // Requested before the first chunk, so the extraction must notice it without finishing; the
  // outcome is a failure, not the end of the track.
  stop.request_stop();
  std::vector<uint8_t> buffer(static_cast<std::size_t>(reader->chunkBytes()));
  EXPECT_EQ(reader->Next(buffer, stop.get_token()).outcome, ChunkOutcome::kFailed);

  // The mode is checked when a track is opened, so an unknown one fails there and not at the first
  // chunk.
  drive->Settings().nRippingMode = 2;
  EXPECT_FALSE(drive->OpenTrack(0, 59).ok());
}

}  // namespace
}  // namespace quaverly::cd::test
