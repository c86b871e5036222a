/*
 * Checks the SCSI commands that CAspiCD sends and how it handles their results. Start writes a
 * drive section into an ini file, creates the global instance over a fake pass-through with one
 * virtual drive, and clears the commands recorded so far, so each test sees only its own. The
 * tests then compare command blocks, parameter data and the bytes read with expected values, or
 * install a hook that answers in place of the drive. The last test needs no drive: it gives
 * CAspiCD a transport that never completes a command.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include "CdFixture.h"
#include "cd/AspiCD.h"
#include "cd/CdLayer.h"

namespace quaverly::cd::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

class TransportTest : public ::testing::Test {
 protected:
  TestCdLayer cdLayer_;

  void SetUp() override {
    // The lead-out is at sector 1350. The first track is long enough for a read of 1000 sectors.
    layout_.trackSectors = {1200, 150};
    cue_ = MakeDisc(dir_, layout_);
  }
  void TearDown() override { CR_DeInit(); }

  // One virtual drive behind the fake pass-through, with `settings` in its section.
  CAspiCD& Start(const std::string& settings = "", vdrive::DriveFaults faults = {}) {
    sgio_ = std::make_shared<FakeSgIo>();
    sgio_->drives.push_back(MakeDrive(cue_, faults));
    const fs::path ini = dir_.path() / "Brondel.ini";
    // The section name is the drive's name with its spaces turned into underscores; under another
    // name the settings would not reach this drive. The extra settings join the same section and
    // need a newline after each line.
    quaverly::test::WriteTextFile(ini, "[ONDREL__VIRTUAL_CD-ROM__]\nDriveType=19\n" + settings);
    EXPECT_EQ(CR_Init(ini, {sgio_}), 0);
    drive().ClearCommands();
    return *CR_Instance();
  }
  // Valid only after Start, which creates sgio_ anew each time. Commands recorded before the
  // latest Start are gone.
  vdrive::VirtualDrive& drive() { return *sgio_->drives[0]; }

  TempDir dir_;
  mkdisc::DiscLayout layout_;
  fs::path cue_;
  std::shared_ptr<FakeSgIo> sgio_;
};

// Speeds up to 4 are halved with the remainder dropped, so 3 gives 1 and 4 gives 2, while 6 is
// sent as 4. The value is byte 6 of the data, after a 4-byte header, the page code 0x31 and the
// page length.
TEST_F(TransportTest, SpeedPageCarriesHalfTheSpeedUpToFour) {
  CAspiCD& cd = Start("SetSpeed=2\n");
  const struct {
    int speed;
    uint8_t value;
  } cases[] = {{6, 4}, {3, 1}, {4, 2}};
  for (const auto& c : cases) {
    drive().ClearCommands();
    cd.SetReadSpeed(c.speed);
    const auto commands = drive().Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].cdb, (Bytes{0x15, 0x10, 0, 0, 8, 0}));
    EXPECT_EQ(commands[0].dataOut, (Bytes{0, 0, 0, 0, 0x31, 2, c.value, 0})) << c.speed;
    EXPECT_EQ(drive().speedPageValue(), c.value);
  }
}

TEST_F(TransportTest, SetCdSpeedSendsKilobytesTwiceAndSkipsNonPositiveSpeeds) {
  CAspiCD& cd = Start("SetSpeed=1\nnSpeed=8\n");
  cd.SetReadSpeed(0);
  cd.SetReadSpeed(-1);  // the drive's own speed
  const auto commands = drive().Commands();
  ASSERT_EQ(commands.size(), 1u);
  // Only the call with -1 sends a command, using nSpeed=8: 8 * 176 = 1408 = 0x0580, once as the
  // read speed and once as the write speed.
  EXPECT_EQ(commands[0].cdb, (Bytes{0xBB, 0, 0x05, 0x80, 0x05, 0x80, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(drive().speedKBs(), 8 * 176);
}

TEST_F(TransportTest, BlockModeFor2048AlwaysSendsDensity81) {
  CAspiCD& cd = Start("bAtapi=1\nSetSpeed=0\n");
  cd.SetBlockMode(2048, 0x82);
  cd.SetBlockMode(2352, 0x82);
  const auto commands = drive().Commands();
  ASSERT_EQ(commands.size(), 2u);
  // With bAtapi=1 the 10-byte MODE SELECT is used. Its 16 bytes of data are an 8-byte header and
  // an 8-byte block descriptor.
  EXPECT_EQ(commands[0].cdb, (Bytes{0x55, 0, 0, 0, 0, 0, 0, 0, 16, 0}));
  // Byte 8 is the density: 0x82 was requested, but 0x81 is sent for 2048-byte blocks. The last
  // three bytes are the block length, 0x000800 = 2048.
  EXPECT_EQ(commands[0].dataOut, (Bytes{0, 0, 0, 0, 0, 0, 0, 8, 0x81, 0, 0, 0, 0, 0, 0x08, 0x00}));
  EXPECT_EQ(commands[1].dataOut[8], 0x82);
  EXPECT_EQ(drive().blockLength(), 2352);
}

TEST_F(TransportTest, BlockModeAddsTheVendorPages) {
  const struct {
    const char* settings;
    Bytes cdb;
    Bytes tail;  // bytes after header and block descriptor
  } cases[] = {
      {"bAtapi=0\nSetSpeed=4\nnSpeed=8\n", {0x15, 0x10, 0, 0, 15, 0}, {0x20, 0x01, 0x11}},
      {"bAtapi=0\nSetSpeed=5\nnSpeed=8\n", {0x15, 0x10, 0, 0, 20, 0}, {0x23, 0x06, 4, 1, 4, 0, 0, 0}},
      {"bAtapi=0\nSetSpeed=5\nnSpeed=1\n", {0x15, 0x10, 0, 0, 20, 0}, {0x23, 0x06, 1, 1, 1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    CAspiCD& cd = Start(c.settings);
    cd.SetBlockMode(2352, 0);
    const auto commands = drive().Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].cdb, c.cdb) << c.settings;
    // The first 12 bytes are the 4-byte header and the 8-byte block descriptor, so the lengths in
    // the command blocks are 12 + 3 = 15 and 12 + 8 = 20. In the last two rows the speed is halved
    // but does not drop to 0: 8 gives 4 and 1 gives 1.
    EXPECT_EQ(Bytes(commands[0].dataOut.begin() + 12, commands[0].dataOut.end()), c.tail) << c.settings;
    CR_DeInit();
  }
}

TEST_F(TransportTest, EveryReadMethodSendsItsCommandBlockAndReadsTheDisc) {
  // Sector 0x0102 = 258, 3 sectors.
  const Bytes cases[] = {
      {0xBE, 0, 0, 0, 1, 2, 0, 0, 3, 0xF8, 0, 0}, {0x28, 0, 0, 0, 1, 2, 0, 0, 3, 0},
      {0xD4, 0, 0, 0, 1, 2, 0, 0, 3, 0},          {0xD8, 0, 0, 0, 1, 2, 0, 0, 0, 3, 0, 0},
      {0xBE, 4, 0, 0, 1, 2, 0, 0, 3, 0xF8, 0, 0}, {0xBE, 0, 0, 0, 1, 2, 0, 0, 3, 0x10, 0, 0},
      {0xD4, 0, 0, 0, 1, 2, 0, 0, 0, 3, 0, 0},    {0xD5, 0, 0, 0, 1, 2, 0, 0, 3, 0},
      {0xA8, 0, 0, 0, 1, 2, 0, 0, 0, 3, 0, 0},    {0xBE, 4, 0, 0, 1, 2, 0, 0, 3, 0x10, 0, 0},
  };
  const Bytes expected = mkdisc::AudioSectors(layout_, 258, 3);
  // The index is both the ReadMethod setting and the row in cases, so the rows must stay in the
  // order of the method numbers.
  for (int method = 0; method < 10; ++method) {
    CAspiCD& cd = Start("ReadMethod=" + std::to_string(method) + "\nEnableMode=1\nnDensity=0\n");
    cd.SwitchAudioMode(true);  // READ(10) and READ(12) need 2,352-byte blocks
    // Drops the commands of the mode switch, so that only the read itself is counted below.
    drive().ClearCommands();
    Bytes buffer(3 * 2352);
    EXPECT_EQ(cd.ReadCdRomSector(buffer, 258, 3), 1) << method;
    const auto commands = drive().Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].cdb, cases[method]) << method;
    EXPECT_EQ(buffer, expected) << method;
    CR_DeInit();
  }
}

TEST_F(TransportTest, ByteAndChannelSwapsApplyAfterTheRead) {
  const Bytes image = mkdisc::AudioSectors(layout_, 10, 1);
  const struct {
    const char* settings;
    int order[4];  // source byte of each output byte in a frame
  } cases[] = {{"Endian=0\n", {1, 0, 3, 2}}, {"bSwapLefRightChannel=1\n", {2, 3, 0, 1}},
               {"Endian=0\nbSwapLefRightChannel=1\n", {3, 2, 1, 0}}};
  for (const auto& c : cases) {
    CAspiCD& cd = Start(c.settings);
    Bytes buffer(2352);
    ASSERT_EQ(cd.ReadCdRomSector(buffer, 10, 1), 1);
    // i / 4 * 4 is the start of the frame that holds byte i. With Endian=0, output byte 6 comes
    // from source byte 4 + 3 = 7, the other half of the same sample.
    for (int i = 0; i < 2352; ++i) ASSERT_EQ(buffer[i], image[i / 4 * 4 + c.order[i % 4]]) << c.settings << " " << i;
    CR_DeInit();
  }
}

TEST_F(TransportTest, ReadsOf1000SectorsAreSplitInto27SectorPieces) {
  CAspiCD& cd = Start();
  Bytes buffer(1000 * 2352);
  ASSERT_EQ(cd.ReadCdRomSector(buffer, 5, 999), 1);
  EXPECT_EQ(drive().Commands().size(), 1u);

  drive().ClearCommands();
  ASSERT_EQ(cd.ReadCdRomSector(buffer, 5, 1000), 1);
  EXPECT_EQ(buffer, mkdisc::AudioSectors(layout_, 5, 1000));
  const auto commands = drive().Commands();
  // One flag for each requested sector. at() throws for a sector outside the request, so a piece
  // that reaches too far fails the test too.
  std::vector<bool> covered(1000);
  for (const auto& c : commands) {
    const int lba = c.cdb[2] << 24 | c.cdb[3] << 16 | c.cdb[4] << 8 | c.cdb[5];
    const int n = c.cdb[7] << 8 | c.cdb[8];
    ASSERT_LE(n, 27);
    for (int s = lba; s < lba + n; ++s) covered.at(s - 5) = true;
  }
  EXPECT_EQ(commands.size(), 38u);  // 37 pieces of 27 and one of 1
  // The 38 pieces add up to exactly 1000 sectors, so full coverage also means that no sector was
  // read twice.
  EXPECT_EQ(std::count(covered.begin(), covered.end(), true), 1000);
}

TEST_F(TransportTest, FaultySectorsReturnAnErrorWithTheirSense) {
  vdrive::DriveFaults faults;
  faults.errorSectors = {700};
  CAspiCD& cd = Start("", faults);
  Bytes buffer(1100 * 2352);
  EXPECT_EQ(cd.ReadCdRomSector(buffer, 690, 20), 0);
  EXPECT_EQ(cd.lastStatus(), SS_ERR);
  // Sense key 3 is a medium error and code 0x11 an unrecovered read error. They must be those of
  // the failed read.
  EXPECT_EQ(cd.lastSense().key, 3);
  EXPECT_EQ(cd.lastSense().code, 0x11);
  EXPECT_EQ(cd.ReadCdRomSector(buffer, 0, 1100), 0);  // through the split read too
  EXPECT_EQ(cd.ReadCdRomSector(buffer, 0, 1200), 0);  // larger than the buffer: refused
  EXPECT_EQ(cd.ReadCdRomSector(buffer, 1340, 20), 0); // beyond the lead-out
  // Sectors 1340 to 1359 reach past the lead-out at 1350; 0x21 is the sense code for a block
  // address out of range.
  EXPECT_EQ(cd.lastSense().code, 0x21);
  // Starting just after the bad sector, the read succeeds, so an earlier error does not stick.
  EXPECT_EQ(cd.ReadCdRomSector(buffer, 701, 20), 1);
}

// Fills a CHECK CONDITION reply with fixed-format sense data.
void CheckCondition(sg_io_hdr_t& h, uint8_t key, uint8_t code, uint8_t qualifier) {
  h.status = 0x02;
  h.host_status = 0;
  h.driver_status = 0x08;
  h.info = SG_INFO_CHECK;
  // Fixed-format sense data: 0x70 marks a current error, byte 2 holds the key, and byte 7 says
  // that 10 more bytes follow, 18 in total. The code and its qualifier belong in bytes 12 and 13.
  // The request's sense buffer must have room for all 18.
  uint8_t sense[18] = {0x70, 0, key, 0, 0, 0, 0, 10};
  sense[12] = code;
  sense[13] = qualifier;
  std::copy_n(sense, sizeof sense, h.sbp);
  h.sb_len_wr = sizeof sense;
}

TEST_F(TransportTest, ACheckConditionIsAnErrorWithItsSenseKept) {
  CAspiCD& cd = Start();
  // Returning nullopt leaves a command to the virtual drive; returning a number answers it here.
  // Only TEST UNIT READY, opcode 0x00, is answered.
  sgio_->hook = [](std::size_t, sg_io_hdr_t& h) -> std::optional<int> {
    if (h.cmdp[0] != 0x00) return std::nullopt;
    CheckCondition(h, 0x02, 0x3A, 0x01);  // medium not present
    return 0;
  };
  EXPECT_EQ(CR_TestUnitReady(), SS_ERR);
  EXPECT_EQ(cd.lastSense().key, 0x02);
  EXPECT_EQ(cd.lastSense().code, 0x3A);
  EXPECT_EQ(cd.lastSense().qualifier, 0x01);
  // A host-side failure with a GOOD target status is an error as well.
  sgio_->hook = [](std::size_t, sg_io_hdr_t& h) -> std::optional<int> {
    // The call itself returns 0 and the target status is GOOD, so code that looks only at these
    // two would take the command for a success.
    h.status = 0;
    h.host_status = 0x03;  // time-out on the bus
    h.info = SG_INFO_CHECK;
    return 0;
  };
  EXPECT_EQ(CR_TestUnitReady(), SS_ERR);
}

// One failure is overcome by the retry, whether it arrives as a unit attention or as an error from
// the call itself. A second failure is final: even with five failures prepared, only two attempts
// are made.
TEST_F(TransportTest, AMediaChangeIsRetriedOnceAfterAProbe) {
  const struct {
    int failures;
    bool withErrno;
    int status;
    int attempts;
  } cases[] = {{1, false, SS_COMP, 2}, {1, true, SS_COMP, 2}, {2, false, SS_ERR, 2}, {5, true, SS_ERR, 2}};
  for (const auto& c : cases) {
    Start();
    int attempts = 0, inquiries = 0;
    sgio_->hook = [&](std::size_t, sg_io_hdr_t& h) -> std::optional<int> {
      // Counts the INQUIRY commands, opcode 0x12, that probe the slot, and still lets them through
      // to the drive.
      if (h.cmdp[0] == 0x12) ++inquiries;
      if (h.cmdp[0] != 0x00) return std::nullopt;
      if (++attempts > c.failures) return std::nullopt;
      if (c.withErrno) return -EBADF;
      CheckCondition(h, 0x06, 0x28, 0x00);  // unit attention: medium may have changed
      return 0;
    };
    // Taken after Start, because opening the drive during CR_Init counts as well.
    const int opensBefore = sgio_->opens;
    EXPECT_EQ(CR_TestUnitReady(), c.status) << c.failures << c.withErrno;
    EXPECT_EQ(attempts, c.attempts) << c.failures << c.withErrno;
    EXPECT_EQ(inquiries, 1);            // the slot was probed again
    EXPECT_GT(sgio_->opens, opensBefore);  // through a fresh handle
    // The hook refers to the counters of this pass, so the instance is closed while they still
    // exist.
    CR_DeInit();
  }
}

// A transport whose commands never complete.
class SilentTransport : public IAspiTransport {
 public:
  // In the ASPI convention the high byte 1 means success and the low byte is the number of host
  // adapters, here one.
  uint32_t GetASPI32SupportInfo() override { return 0x0101; }
  // An abort request completes at once and notes which command it was meant for. Any other request
  // is only remembered and reported as pending; its status is never filled in, so the caller has
  // to run into its timeout.
  uint32_t SendASPI32Command(SrbHeader* request) override {
    if (request->command == SC_ABORT_SRB) {
      aborted = reinterpret_cast<SrbAbort*>(request)->toAbort;
      request->status = SS_COMP;
      return SS_COMP;
    }
    sent = request;
    return SS_PENDING;
  }
  // Both pointers refer to requests owned by the caller and are kept only to compare addresses.
  SrbHeader* sent = nullptr;
  SrbExecScsiCmd* aborted = nullptr;
};

TEST(TransportTimeoutTest, ACommandThatNeverCompletesIsAbortedAsStatus2) {
  auto transport = std::make_unique<SilentTransport>();
  // The reference is taken before the transport moves into cd. It stays valid because moving a
  // unique_ptr does not move the object it points to.
  SilentTransport& t = *transport;
  CAspiCD cd("", std::move(transport));
  // The drive is entered by hand and becomes index 0, which IssueCommand uses below.
  cd.AddDriveEntry("DRIVE", 0, 0, 0);
  cd.setTimeout(std::chrono::milliseconds(30));
  const uint8_t cdb[6] = {};
  EXPECT_EQ(cd.IssueCommand(0, cdb, 6), SS_ABORTED);
  EXPECT_EQ(cd.lastStatus(), SS_ABORTED);
  ASSERT_NE(t.sent, nullptr);
  // The abort must name the very command that was sent. Only the addresses are compared, as the
  // requests may no longer exist once IssueCommand has returned.
  EXPECT_EQ(static_cast<void*>(t.aborted), static_cast<void*>(t.sent));
}

}  // namespace
}  // namespace quaverly::cd::test
