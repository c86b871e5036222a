/*
 * Tests the Q sub-channel at two levels: the encoding, decoding and CRC of single frames, then the
 * frames and replies of a whole VirtualDrive. The drive tests share a fixture whose Make writes
 * one disc with known track, index and flag borders, so the expected Q data can be worked out from
 * the sector number. ReadWithQ fetches audio and Q together, while SubChannel sends READ
 * SUB-CHANNEL. The current position in that reply is the one of the last read, so a read has to
 * come first.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "support/TempDir.h"
#include "virtual_drive/SubChannel.h"
#include "virtual_drive/VirtualDrive.h"

namespace quaverly::vdrive {
namespace {

using subq::Mode;
using subq::QFrame;
using test::TempDir;

TEST(QFrameTest, CrcHasTheCheckValueOfItsPolynomial) {
  const std::string text = "123456789";
  // The digits 1 to 9 are the customary check input. The result is that of polynomial 0x1021
  // started at zero and inverted at the end: 0x31C3 becomes 0xCE3C.
  EXPECT_EQ(subq::QCrc({reinterpret_cast<const uint8_t*>(text.data()), text.size()}), 0xCE3C);
}

TEST(QFrameTest, PositionFramesAreBcdWithControlInTheHighNibble) {
  QFrame q;
  q.control = subq::kControlCopyPermitted;
  q.track = 12;
  q.index = 1;
  q.relative = 76;       // 00:01:01
  q.absolute = 4350;     // + 150 = 01:00:00
  const subq::Frame f = subq::EncodeQ(q);
  // Control 2 sits in the high nibble and mode 1 in the low one; track 12 becomes 0x12, not 0x0C.
  EXPECT_EQ(f[0], 0x21);
  EXPECT_EQ(f[1], 0x12);
  EXPECT_EQ(f[2], 0x01);
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 3, f.begin() + 10), (std::vector<uint8_t>{0, 1, 1, 0, 1, 0, 0}));
  const uint16_t crc = subq::QCrc({f.data(), 10});
  EXPECT_EQ(f[10], crc >> 8);
  EXPECT_EQ(f[11], crc & 0xFF);
}

TEST(QFrameTest, EveryModeSurvivesARoundTripAndAnyFlippedBitIsCaught) {
  QFrame position;
  position.control = subq::kControlPreEmphasis | subq::kControlData;
  position.track = 0xAA;
  position.index = 1;
  position.relative = 333;
  position.absolute = 299999;
  // DecodeQ fills in absoluteFrame and the loop compares it, so it is set to match the absolute
  // position: 300149 % 75 = 74.
  position.absoluteFrame = (299999 + 150) % 75;
  QFrame catalog;
  catalog.mode = Mode::kCatalog;
  catalog.text = "0724384260927";
  catalog.absoluteFrame = 74;
  QFrame isrc;
  isrc.mode = Mode::kIsrc;
  isrc.text = "GBAYE0601498";
  isrc.absoluteFrame = 3;
  for (const QFrame& q : {position, catalog, isrc}) {
    const subq::Frame f = subq::EncodeQ(q);
    const auto back = subq::DecodeQ(f);
    ASSERT_TRUE(back) << int(q.mode);
    EXPECT_EQ(back->mode, q.mode);
    EXPECT_EQ(back->control, q.control);
    EXPECT_EQ(back->track, q.track);
    EXPECT_EQ(back->relative, q.relative);
    EXPECT_EQ(back->absolute, q.absolute);
    EXPECT_EQ(back->text, q.text);
    EXPECT_EQ(back->absoluteFrame, q.absoluteFrame);
    // The 96 bits are ten data bytes and two CRC bytes, so a flip in the CRC itself has to be
    // caught too.
    for (int bit = 0; bit < 96; ++bit) {
      subq::Frame bad = f;
      bad[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
      EXPECT_FALSE(subq::DecodeQ(bad)) << "bit " << bit;
    }
  }
}

// Track 1 at 0; track 2 with pre-emphasis, an ISRC and index 0 at 75,
// index 1 at 107 and index 2 at 150; track 3 copy permitted from 225.
class SubChannelDriveTest : public ::testing::Test {
 protected:
  std::unique_ptr<VirtualDrive> Make(std::set<int32_t> badQ = {}, int qShift = 0) {
    {
      std::ofstream out(dir_.path() / "a.bin", std::ios::binary);
      for (int i = 0; i < kSectors; ++i) out << std::string(kRawSectorBytes, static_cast<char>(i));
    }
    test::WriteTextFile(dir_.path() / "disc.cue",
                        "CATALOG 0724384260927\nFILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                        "TRACK 02 AUDIO\nFLAGS PRE\nISRC GBAYE0601498\nINDEX 00 00:01:00\nINDEX 01 00:01:32\n"
                        "INDEX 02 00:02:00\nTRACK 03 AUDIO\nFLAGS DCP\nINDEX 01 00:03:00\n");
    VirtualDriveConfig config;
    config.image = dir_.path() / "disc.cue";
    // badQSectors names the sectors whose own frame is spoilt, while qShift says how far from the
    // read sector the served frame lies.
    config.faults.badQSectors = std::move(badQ);
    config.faults.qShift = qShift;
    std::string error;
    auto drive = VirtualDrive::Create(config, error);
    EXPECT_TRUE(drive) << error;
    return drive;
  }

  // READ CD of audio with formatted Q: 2,352 + 16 bytes a sector.
  static std::vector<uint8_t> ReadWithQ(VirtualDrive& d, int32_t lba, uint8_t count) {
    std::vector<uint8_t> data(std::size_t(count) * (kRawSectorBytes + 16));
    // Only the low 16 bits of lba go into the command, enough for this disc of 300 sectors. 0xF8
    // asks for the whole raw sector and 0x02 for the formatted Q, which follows the audio of each
    // sector.
    const uint8_t cdb[12] = {0xBE, 0x04, 0, 0, uint8_t(lba >> 8), uint8_t(lba), 0, 0, count, 0xF8, 0x02, 0};
    EXPECT_EQ(d.Execute(cdb, DataDirection::kIn, data).status, kStatusGood);
    return data;
  }

  static std::vector<uint8_t> SubChannel(VirtualDrive& d, bool msf, uint8_t format, uint8_t track = 0) {
    std::vector<uint8_t> data(64);
    const uint8_t cdb[10] = {0x42, uint8_t(msf ? 2 : 0), 0x40, format, 0, 0, track, 0, 64, 0};
    const ScsiReply r = d.Execute(cdb, DataDirection::kIn, data);
    // An empty vector stands for a refused command; otherwise the size is the number of bytes
    // transferred, so tests can check the reply length.
    if (r.status != kStatusGood) return {};
    data.resize(r.transferred);
    return data;
  }

  static constexpr int kSectors = 300;
  TempDir dir_;
};

TEST_F(SubChannelDriveTest, QFramesFollowTheLayout) {
  auto drive = Make();
  std::vector<int32_t> catalogAt, isrcAt;
  for (int32_t first = 0; first < kSectors; first += 50) {
    const std::vector<uint8_t> data = ReadWithQ(*drive, first, 50);
    for (int32_t i = 0; i < 50; ++i) {
      const int32_t lba = first + i;
      const uint8_t* sector = data.data() + std::size_t(i) * (kRawSectorBytes + 16);
      ASSERT_EQ(sector[0], uint8_t(lba)) << lba;
      ASSERT_EQ(sector[kRawSectorBytes - 1], uint8_t(lba)) << lba;
      const auto q = subq::DecodeQ(std::span<const uint8_t, 16>(sector + kRawSectorBytes, 16));
      ASSERT_TRUE(q) << lba;
      EXPECT_EQ(q->absoluteFrame, (lba + 150) % 75);
      // Catalogue and ISRC frames take the place of a position frame, so they have no track, index
      // or times to compare.
      if (q->mode == Mode::kCatalog) {
        EXPECT_EQ(q->text, "0724384260927");
        catalogAt.push_back(lba);
        continue;
      }
      if (q->mode == Mode::kIsrc) {
        EXPECT_EQ(q->text, "GBAYE0601498");
        isrcAt.push_back(lba);
        continue;
      }
      struct Want {
        int track, index;
        int32_t relative;
        uint8_t control;
      };
      // In a pregap the relative time counts down to the start of the track: 32 at sector 75, 1 at
      // 106, then 0 at 107. Index 2 does not restart the count, so sector 150 gives 150 - 107 =
      // 43.
      const Want want = lba < 75    ? Want{1, 1, lba, 0}
                        : lba < 107 ? Want{2, 0, 107 - lba, subq::kControlPreEmphasis}
                        : lba < 150 ? Want{2, 1, lba - 107, subq::kControlPreEmphasis}
                        : lba < 225 ? Want{2, 2, lba - 107, subq::kControlPreEmphasis}
                                    : Want{3, 1, lba - 225, subq::kControlCopyPermitted};
      EXPECT_EQ(q->track, want.track) << lba;
      EXPECT_EQ(q->index, want.index) << lba;
      EXPECT_EQ(q->relative, want.relative) << lba;
      EXPECT_EQ(q->absolute, lba);
      EXPECT_EQ(q->control, want.control) << lba;
    }
  }
  // The catalogue number at least once in every hundred sectors; the ISRC
  // only inside its own track.
  ASSERT_FALSE(catalogAt.empty());
  EXPECT_LT(catalogAt.front(), 100);
  for (std::size_t i = 1; i < catalogAt.size(); ++i) EXPECT_LE(catalogAt[i] - catalogAt[i - 1], 100);
  EXPECT_GT(kSectors - catalogAt.back(), 0);
  EXPECT_LE(kSectors - catalogAt.back(), 100);
  ASSERT_FALSE(isrcAt.empty());
  // The ISRC must stay out of the pregap too: sectors 75 to 106 belong to track 2 but come before
  // 107.
  for (const int32_t lba : isrcAt) EXPECT_TRUE(lba >= 107 && lba < 225) << lba;
}

TEST_F(SubChannelDriveTest, BadQSectorsFailTheirCrcOnly) {
  auto drive = Make({106, 107});
  const std::vector<uint8_t> data = ReadWithQ(*drive, 100, 10);
  for (int32_t i = 0; i < 10; ++i) {
    const auto q = subq::DecodeQ(std::span<const uint8_t, 16>(data.data() + std::size_t(i) * (kRawSectorBytes + 16) + kRawSectorBytes, 16));
    EXPECT_EQ(q.has_value(), i != 6 && i != 7) << 100 + i;
  }
}

TEST_F(SubChannelDriveTest, AShiftedDriveServesANeighboursQFrameWithTheSectorsOwnAudio) {
  for (const int shift : {2, -1}) {
    // With shift 2 the bad frame of sector 102 is served at 100 (i = 0), with shift -1 at 103 (i =
    // 3).
    auto drive = Make({102}, shift);
    const std::vector<uint8_t> data = ReadWithQ(*drive, 100, 5);
    for (int32_t i = 0; i < 5; ++i) {
      const uint8_t* sector = data.data() + std::size_t(i) * (kRawSectorBytes + 16);
      EXPECT_EQ(sector[0], uint8_t(100 + i));
      const auto q = subq::DecodeQ(std::span<const uint8_t, 16>(sector + kRawSectorBytes, 16));
      // The bad frame is sector 102's, wherever it is served.
      ASSERT_EQ(q.has_value(), 100 + i + shift != 102) << shift << " " << i;
      if (q) {
        // Holds for position frames only, so none of the good frames from 99 to 106 may carry the
        // catalogue number.
        EXPECT_EQ(q->absolute, 100 + i + shift);
      }
    }
  }
}

TEST_F(SubChannelDriveTest, ReadSubChannelGivesPositionCatalogueAndIsrc) {
  auto drive = Make();
  (void)ReadWithQ(*drive, 80, 1);
  // Current position in the pregap of track 2: LBA and MSF forms.
  const std::vector<uint8_t> lba = SubChannel(*drive, false, 1);
  ASSERT_EQ(lba.size(), 16u);
  EXPECT_EQ(lba[3], 12);
  // ADR is in the high nibble here, the reverse of a Q frame, so 0x11 is mode 1 with pre-emphasis.
  // The relative address is negative in the pregap: 80 - 107 = -27, whose low byte is 0xFF - 26.
  EXPECT_EQ(std::vector<uint8_t>(lba.begin() + 4, lba.end()),
            (std::vector<uint8_t>{1, 0x11, 2, 0, 0, 0, 0, 80, 0xFF, 0xFF, 0xFF, 0xFF - 26}));
  const std::vector<uint8_t> msf = SubChannel(*drive, true, 1);
  ASSERT_EQ(msf.size(), 16u);
  // The MSF form gives the distance without a sign, 27 frames, and adds 150 to the address: 230
  // sectors are 3 seconds and 5 frames.
  EXPECT_EQ(std::vector<uint8_t>(msf.begin() + 8, msf.end()), (std::vector<uint8_t>{0, 0, 3, 5, 0, 0, 0, 27}));

  const std::vector<uint8_t> mcn = SubChannel(*drive, false, 2);
  ASSERT_EQ(mcn.size(), 24u);
  EXPECT_EQ(mcn[8], 0x80);
  EXPECT_EQ(std::string(mcn.begin() + 9, mcn.begin() + 22), "0724384260927");
  const std::vector<uint8_t> isrc = SubChannel(*drive, false, 3, 2);
  ASSERT_EQ(isrc.size(), 24u);
  EXPECT_EQ(isrc[5], 0x31);  // ADR 3, pre-emphasis
  EXPECT_EQ(isrc[8], 0x80);
  EXPECT_EQ(std::string(isrc.begin() + 9, isrc.begin() + 21), "GBAYE0601498");
  EXPECT_EQ(SubChannel(*drive, false, 3, 1)[8], 0);  // track 1 has none
  // Track 9 is not on the disc, so the command itself fails, whereas track 1 gets a reply with the
  // valid bit clear.
  EXPECT_TRUE(SubChannel(*drive, false, 3, 9).empty());
}

TEST_F(SubChannelDriveTest, TableOfContentsCarriesTheControlBits) {
  auto drive = Make();
  std::vector<uint8_t> toc(2048);
  const uint8_t cdb[10] = {0x43, 0, 0, 0, 0, 0, 1, 0x08, 0x00, 0};
  ASSERT_EQ(drive->Execute(cdb, DataDirection::kIn, toc).status, kStatusGood);
  // Four header bytes come first, then eight for each track; byte 1 of a descriptor holds ADR 1
  // above the control bits, here none, pre-emphasis and copy permitted.
  EXPECT_EQ(toc[4 + 1], 0x10);
  EXPECT_EQ(toc[12 + 1], 0x11);
  EXPECT_EQ(toc[20 + 1], 0x12);
}

}  // namespace
}  // namespace quaverly::vdrive
