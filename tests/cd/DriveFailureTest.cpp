/*
 * Checks how the CD layer behaves when a drive answers wrongly, late or not at all. The first
 * tests feed ParseTocAnswer made-up answers; TocStatusTest injects failures into READ TOC and
 * follows them through CR_ReadToc and CDInfo. The remaining tests give CAspiCD a
 * ScriptedTransport, which can fail queries, leave them pending or hold commands until the test
 * completes them. Requests that time out have to stay alive inside CAspiCD, because the transport
 * may still write to them.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <tuple>

#include "CdFixture.h"
#include "cd/AspiCD.h"
#include "cd/CDInfo.h"
#include "cd/CdLayer.h"
#include "cd/CompletionEvent.h"
#include "cd/TocAnswer.h"

namespace quaverly::cd::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The count includes the lead-out, so two tracks give 3. An answer may describe more than it
// carries or more than the table holds; only impossible content is an error.
TEST(TocAnswerTest, KeepsTheDescribedEntriesThatFitAndRejectsImpossibleOnes) {
  std::vector<std::tuple<uint8_t, uint8_t, int32_t>> many;
  // 120 descriptors are more than the table's 100 places, so the last 20 must be dropped.
  for (int i = 0; i < 120; ++i) many.emplace_back(0x10, static_cast<uint8_t>(i + 1), i * 100);
  const struct {
    const char* name;
    Bytes answer;
    int count;        // -1: an error
    const char* error;
  } cases[] = {
      {"two tracks", TocAnswer({{0x10, 1, 0}, {0x14, 2, 300}, {0x14, 0xAA, 900}}), 3, ""},
      {"more than 100", TocAnswer(many), 100, ""},
      {"longer than sent", TocAnswer({{0x10, 1, 0}, {0x10, 0xAA, 300}}, 2000), 2, ""},
      {"no descriptors", TocAnswer({}), -1, "lists no track"},
      {"lead-out only", TocAnswer({{0x10, 0xAA, 300}}), -1, "lists no track"},
      {"zeroed", Bytes(2048), -1, "lists no track"},
      {"header cut", Bytes{0, 18}, -1, "too short"},
      {"start beyond the disc", TocAnswer({{0x10, 1, 0}, {0x10, 0xAA, 0x7FFFFFF0}}), -1, "impossible start sector"},
      {"negative start", TocAnswer({{0x10, 1, -151}, {0x10, 0xAA, 300}}), -1, "impossible start sector"},
  };
  for (const auto& c : cases) {
    const ResultOf<DriveToc> toc = ParseTocAnswer(c.answer);
    if (c.count < 0) {
      ASSERT_FALSE(toc.ok()) << c.name;
      EXPECT_NE(toc.text().find(c.error), std::string::npos) << c.name << ": " << toc.text();
      // A failed result holds no table, so the count below must not be reached.
      continue;
    }
    ASSERT_TRUE(toc.ok()) << c.name << ": " << toc.text();
    EXPECT_EQ(toc->count, c.count) << c.name;
  }
  // Flags, track and start are checked at different indexes to show that the three lists stay
  // aligned, the lead-out being the last entry.
  const DriveToc toc = *ParseTocAnswer(TocAnswer({{0x10, 1, 0}, {0x14, 2, 300}, {0x14, 0xAA, 900}}));
  EXPECT_EQ(toc.flags[1], 0x14);
  EXPECT_EQ(toc.track[2], 0xAA);
  EXPECT_EQ(toc.start[2], 900);
}

// Brings the layer up on one drive with a readable disc, so a failure in the test comes only from
// the hook.
class TocStatusTest : public ::testing::Test {
 protected:
  TestCdLayer cdLayer_;

  void SetUp() override {
    mkdisc::DiscLayout layout;
    layout.trackSectors = {300, 200};
    MakeDisc(dir_, layout);
    sgio_->drives.push_back(MakeDrive(dir_.path() / "disc.cue"));
    ini_ = dir_.path() / "Brondel.ini";
    quaverly::test::WriteTextFile(ini_, "[CD-ROM]\nnActive=0\n");
    ASSERT_EQ(CR_Init(ini_, {sgio_}), 0);
  }
  void TearDown() override { CR_DeInit(); }

  TempDir dir_;
  fs::path ini_;
  std::shared_ptr<FakeSgIo> sgio_ = std::make_shared<FakeSgIo>();
};

// Answers READ TOC with `answer` and GOOD status.

TEST_F(TocStatusTest, AFailedReadIsAnErrorAndLeavesNoEntries) {
  const struct {
    const char* name;
    std::function<std::optional<int>(sg_io_hdr_t&)> reply;
    const char* error;
  } cases[] = {
      {"medium not present",
       [](sg_io_hdr_t& h) -> std::optional<int> {
         h.status = 0x02;
         h.driver_status = 0x08;
         h.info = SG_INFO_CHECK;
         const uint8_t sense[18] = {0x70, 0, 0x02, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x3A, 0x00};
         std::memcpy(h.sbp, sense, sizeof sense);
         h.sb_len_wr = sizeof sense;
         // A failing drive may still leave bytes that look like an answer.
         Answer(h, TocAnswer({{0x10, 1, 0}, {0x10, 0xAA, 500}}));
         // Answer has just set good status, so the failure has to be written again after it. The
         // reply then has both plausible data and an error, and the error must win.
         h.status = 0x02;
         h.info = SG_INFO_CHECK;
         return 0;
       },
       "READ TOC failed: SRB completed with error (status 04, sense 02/3A/00)"},
      {"device gone", [](sg_io_hdr_t&) -> std::optional<int> { return -EIO; }, "READ TOC failed"},
      {"empty answer", [](sg_io_hdr_t& h) { return Answer(h, TocAnswer({})); }, "lists no track"},
      {"garbage answer",
       [](sg_io_hdr_t& h) { return Answer(h, TocAnswer({{0x10, 1, 0}, {0x10, 0xAA, -40000}})); },
       "impossible start sector"},
  };
  for (const auto& c : cases) {
    // Each round starts with a good read, so there are earlier entries that the failed read has to
    // remove.
    ASSERT_TRUE(CR_ReadToc().ok());
    ASSERT_EQ(CR_GetNumTocEntries(), 2);
    sgio_->hook = [&](std::size_t, sg_io_hdr_t& h) -> std::optional<int> {
      // Only READ TOC (0x43) is replaced; other commands go on to the virtual drive.
      if (h.cmdp[0] != 0x43) return std::nullopt;
      return c.reply(h);
    };
    const Result r = CR_ReadToc();
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_NE(r.text().find(c.error), std::string::npos) << c.name << ": " << r.text();
    // -1 marks a failed read, which differs from 0, the count without an instance.
    EXPECT_EQ(CR_GetNumTocEntries(), -1) << c.name;  // the earlier entries are gone
    EXPECT_EQ(CR_GetTocEntry(0).dwStartSector, 0) << c.name;

    // CDInfo reads through the same layer and must pass on the same error text, not one of its
    // own.
    CDInfo info(ini_);
    const Result read = info.ReadToc();
    EXPECT_FALSE(read.ok()) << c.name;
    EXPECT_EQ(read.text(), r.text()) << c.name;
    EXPECT_EQ(info.trackCount, -1) << c.name;
    // Without this the good read at the start of the next round would meet the old failure.
    sgio_->hook = nullptr;
  }
}

// A transport of scripted devices: per address the device type query's
// status and type, and whether INQUIRY succeeds. Queries that are "left
// pending" are never answered; execute requests can be held for a late
// completion by the test.
class ScriptedTransport : public IAspiTransport {
 public:
  struct Device {
    uint8_t queryStatus = SS_COMP;  // SS_PENDING: never answered
    uint8_t type = 5;
    bool inquiryWorks = true;
    std::string model;
  };
  std::map<std::tuple<int, int, int>, Device> devices;
  uint32_t supportInfo = 0x0101;
  // The two switches act separately: one leaves SCSI commands pending, the other the abort
  // requests sent for them. The pointers below then let the test complete each by hand.
  bool holdCommands = false;
  bool holdAborts = false;
  SrbExecScsiCmd* held = nullptr;
  SrbAbort* heldAbort = nullptr;

  uint32_t GetASPI32SupportInfo() override { return supportInfo; }
  uint32_t SendASPI32Command(SrbHeader* request) override {
    if (request->command == SC_GET_DEV_TYPE) {
      // The request kinds share their leading header, and the command code in it tells which full
      // type to cast to.
      auto& r = *reinterpret_cast<SrbGetDeviceType*>(request);
      const auto it = devices.find({r.h.adapter, r.target, r.lun});
      if (it == devices.end()) {
        r.deviceType = 31;
        return request->status = SS_NO_DEVICE;
      }
      r.deviceType = it->second.type;  // even where the status says the query failed
      return request->status = it->second.queryStatus;
    }
    if (request->command == SC_ABORT_SRB) {
      if (holdAborts) {
        heldAbort = reinterpret_cast<SrbAbort*>(request);
        return SS_PENDING;
      }
      return request->status = SS_COMP;
    }
    // Whatever is neither a type query nor an abort is taken as an execute request.
    auto& r = *reinterpret_cast<SrbExecScsiCmd*>(request);
    if (holdCommands) {
      held = &r;
      return SS_PENDING;
    }
    // Throws for an address that is not in the map, so a test must list each device it sends
    // commands to.
    const Device& d = devices.at({r.h.adapter, r.target, r.lun});
    if (r.cdb[0] == 0x12 && d.inquiryWorks && r.buffer) {
      // INQUIRY data carries vendor and product as 24 characters from byte 8. The rest stays zero,
      // so a shorter model leaves zeros behind it.
      std::memset(r.buffer, 0, r.bufferLength);
      std::memcpy(r.buffer + 8, d.model.data(), std::min<std::size_t>(d.model.size(), 24));
    }
    request->status = r.cdb[0] == 0x12 && !d.inquiryWorks ? SS_ERR : SS_COMP;
    // Set after the status, so whoever waits on the event finds the final result.
    if (r.event) r.event->Set();
    return request->status;
  }
};

TEST(DriveScanTest, FailedQueriesAndInquiriesListNoDrive) {
  auto owned = std::make_unique<ScriptedTransport>();
  // CAspiCD takes over the transport below; this reference stays usable as long as cd lives.
  ScriptedTransport& t = *owned;
  t.devices[{0, 0, 0}] = {SS_COMP, 5, true, "GOOD    DRIVE"};
  t.devices[{0, 1, 0}] = {SS_COMP, 5, false, "MUTE    DRIVE"};    // INQUIRY fails
  t.devices[{0, 2, 0}] = {SS_ERR, 5, true, "ERROR   DRIVE"};     // type query fails
  t.devices[{0, 3, 0}] = {SS_PENDING, 5, true, "SILENT  DRIVE"}; // type query never answered
  // Type 4 counts as a drive as well as type 5, and LUN 7 shows that the scan goes beyond LUN 0.
  t.devices[{0, 4, 7}] = {SS_COMP, 4, true, "WORM    DRIVE"};
  t.devices[{0, 5, 0}] = {SS_COMP, 0, true, "A DISK"};           // not a CD drive
  CAspiCD cd("", std::move(owned));
  // The silent device costs a full timeout, so a short one keeps the scan quick.
  cd.setTimeout(std::chrono::milliseconds(5));
  // Failing devices do not fail the scan; they are just missing from its list.
  ASSERT_TRUE(cd.ScanForDrives().ok());
  ASSERT_EQ(cd.DriveCount(), 2);
  EXPECT_EQ(cd.Drive(0).name, "GOOD    DRIVE");
  EXPECT_EQ(cd.Drive(1).name, "WORM    DRIVE");
  EXPECT_EQ(cd.Drive(1).LUN, 7);
  // The unanswered query is kept until the transport is gone.
  EXPECT_EQ(cd.AbandonedRequests(), 1u);

  // The device fills in type 5 although its status is an error, so the status has to decide.
  ResultOf<uint8_t> type = cd.QueryDeviceType(0, 2, 0);
  EXPECT_FALSE(type.ok());
  EXPECT_NE(type.text().find("SRB completed with error"), std::string::npos) << type.text();
  EXPECT_EQ(*cd.QueryDeviceType(0, 4, 7), 4);
}

TEST(DriveScanTest, ATransportWithoutAdaptersIsAnError) {
  auto owned = std::make_unique<ScriptedTransport>();
  // ASPI puts a status in the high byte and the adapter count in the low byte: the default 0x0101
  // is success with one adapter, this value an error with none.
  owned->supportInfo = 0xE800;
  CAspiCD cd("", std::move(owned));
  const Result scan = cd.ScanForDrives();
  EXPECT_FALSE(scan.ok());
  EXPECT_EQ(cd.DriveCount(), 0);
}

TEST(AbandonedRequestTest, ALateCompletionTouchesNeitherTheCallerNorFreedMemory) {
  auto owned = std::make_unique<ScriptedTransport>();
  ScriptedTransport& t = *owned;
  t.devices[{0, 0, 0}] = {SS_COMP, 5, true, "DRIVE"};
  CAspiCD cd("", std::move(owned));
  ASSERT_TRUE(cd.ScanForDrives().ok());
  cd.setTimeout(std::chrono::milliseconds(20));
  // Switched on only after the scan, whose INQUIRY must be answered for the drive to be listed.
  t.holdCommands = true;
  t.holdAborts = true;

  // The fill pattern differs from the 0xEE written later, so a single stray byte would show.
  Bytes buffer(2048, 0x5A);
  const uint8_t cdb[10] = {0x43};
  EXPECT_EQ(cd.IssueCommand(SRB_DIR_IN, cdb, 10, buffer.data(), static_cast<uint32_t>(buffer.size())), SS_ABORTED);
  ASSERT_NE(t.held, nullptr);
  ASSERT_NE(t.heldAbort, nullptr);
  EXPECT_EQ(static_cast<void*>(t.heldAbort->toAbort), static_cast<void*>(t.held));
  // The command and the abort sent for it are both unanswered, and both are kept.
  EXPECT_EQ(cd.AbandonedRequests(), 2u);

  // The drive answers after the caller has gone: into the request's own memory.
  std::memset(t.held->buffer, 0xEE, t.held->bufferLength);
  // Status first, then the event, the order in which a transport completes a request.
  t.held->h.status = SS_COMP;
  t.held->event->Set();
  t.heldAbort->h.status = SS_COMP;
  // The late bytes went into the request's own buffer and left the caller's as it was.
  EXPECT_EQ(buffer, Bytes(2048, 0x5A));
  // Neither request is pending any more, so none has to be kept.
  EXPECT_EQ(cd.AbandonedRequests(), 0u);
}

}  // namespace
}  // namespace quaverly::cd::test
