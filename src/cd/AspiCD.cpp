/*
 * Builds SCSI command blocks for CD drives, sends them through the transport and turns the outcome
 * into a status byte, a Result or a 1/0 answer. Commands for the active drive go through
 * IssueCommand, which adds the drive's address, to IssueSCSICommand, which owns the request, waits
 * for it and records status and sense. They need a filled drive list, to which ScanForDrives adds.
 * A request that outlasts its wait is parked in abandoned_ until the transport is done with it.
 * The last status and sense are shared by all threads, so during a split read they belong to
 * whichever command reported last.
 */
#include "cd/AspiCD.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <type_traits>
#include <vector>

#include "cd/CompletionEvent.h"
#include "common/DebugLog.h"

namespace quaverly::cd {
namespace {

// Reads of this many sectors go to ReadSplit. The piece size must stay below it, or the pieces
// would be split again without end.
constexpr uint32_t kSplitThreshold = 1000;
// 27 sectors are 63,504 bytes per command.
constexpr uint32_t kSplitPiece = 27;

void PutBe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// Relies on PutBe16 keeping only the low 16 bits: 0x00012345 is stored as 00 01 23 45.
void PutBe32(uint8_t* p, uint32_t v) {
  PutBe16(p, v >> 16);
  PutBe16(p + 2, v);
}

// Time-critical priority where the system grants it; a refusal is harmless.
void RaiseThreadPriority() {
  sched_param param{};
  param.sched_priority = sched_get_priority_max(SCHED_FIFO);
  (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

}  // namespace

// A request block with what it points at (completion event, transfer
// buffer), owned on the heap.
struct CAspiCD::Request {
  virtual ~Request() = default;
  // True once the transport no longer touches the request.
  virtual bool Finished() = 0;
};

// The block points at the event and data beside it, so a request must keep its address once sent.
// It is therefore created through make_shared and passed on by pointer, never copied.
template <class Srb>
struct CAspiCD::OwnedRequest : CAspiCD::Request {
  Srb srb;
  CompletionEvent event;
  std::vector<uint8_t> data;
  bool Finished() override {
    // An execute request is signalled last; the others end with their status.
    if constexpr (std::is_same_v<Srb, SrbExecScsiCmd>) return event.IsSet();
    // The transport may write the status from another thread, hence the atomic access to a plain
    // field.
    return std::atomic_ref<uint8_t>(srb.h.status).load() != SS_PENDING;
  }
};

// The parameter has been moved from by the time readiness is worked out, so the test looks at the
// member. That needs transport_ to be declared before transportReady_.
CAspiCD::CAspiCD(std::filesystem::path iniFile, std::unique_ptr<IAspiTransport> transport)
    : CDriveList(std::move(iniFile)), transport_(std::move(transport)), transportReady_(transport_ != nullptr) {}

// The transport goes first: it may still hold abandoned requests.
CAspiCD::~CAspiCD() { transport_.reset(); }

uint8_t CAspiCD::lastStatus() const {
  std::lock_guard lock(lastMutex_);
  return lastStatus_;
}

SenseTriple CAspiCD::lastSense() const {
  std::lock_guard lock(lastMutex_);
  return lastSense_;
}

void CAspiCD::Abandon(std::shared_ptr<Request> request) {
  std::lock_guard lock(abandonedMutex_);
  abandoned_.push_back(std::move(request));
}

// Runs before each SCSI command and each count, so parked requests are freed as soon as someone
// next looks.
void CAspiCD::ReleaseFinished() {
  std::lock_guard lock(abandonedMutex_);
  std::erase_if(abandoned_, [](const std::shared_ptr<Request>& r) { return r->Finished(); });
}

std::size_t CAspiCD::AbandonedRequests() {
  // Must come before the lock: ReleaseFinished takes the same mutex, which is not recursive.
  ReleaseFinished();
  std::lock_guard lock(abandonedMutex_);
  return abandoned_.size();
}

// Takes the sense from the last recorded command, so call it before sending another one. Only
// SS_ERR shows sense: after a timeout, for instance, lastSense_ still belongs to an earlier
// command.
std::string CAspiCD::CommandError(const char* command, uint8_t status) const {
  char text[192];
  const SenseTriple s = lastSense();
  if (status == SS_ERR)
    std::snprintf(text, sizeof text, "%s failed: %s (status %02X, sense %02X/%02X/%02X)", command,
                  AspiStatusText(status), status, s.key, s.code, s.qualifier);
  else
    std::snprintf(text, sizeof text, "%s failed: %s (status %02X)", command, AspiStatusText(status), status);
  return text;
}

// Unpacks the support word: 0x0102 means status 01 (SS_COMP) and two adapters. On failure
// adapterCount_ keeps its earlier value.
bool CAspiCD::GetAdapterCount() {
  if (!transport_) return false;
  const uint32_t info = transport_->GetASPI32SupportInfo();
  const auto status = static_cast<uint8_t>(info >> 8);
  if (status != SS_COMP) {
    (void)AspiStatusText(status);
    return false;
  }
  adapterCount_ = static_cast<int>(info & 0xFF);
  return true;
}

// Polls the status, yielding between looks, for requests that carry no event. The final load lets
// a completion right at the deadline still count. SS_PENDING means time ran out, and the caller
// must then keep the block alive.
uint8_t CAspiCD::WaitForRequest(SrbHeader* request) {
  const auto deadline = std::chrono::steady_clock::now() + timeout_;
  std::atomic_ref<uint8_t> status(request->status);
  while (status.load() == SS_PENDING && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  return status.load();
}

ResultOf<uint8_t> CAspiCD::QueryDeviceType(uint8_t adapter, uint8_t target, uint8_t lun) {
  if (!transport_) return Result::Error("no drive transport");
  auto request = std::make_shared<OwnedRequest<SrbGetDeviceType>>();
  SrbGetDeviceType& r = request->srb;
  r.h.adapter = adapter;
  r.target = target;
  r.lun = lun;
  transport_->SendASPI32Command(&r.h);
  const uint8_t status = WaitForRequest(&r.h);
  {
    // ScanForDrives reads this status to tell an empty address from a real failure.
    std::lock_guard lock(lastMutex_);
    lastStatus_ = status;
  }
  // The transport may still write into the block, so it has to outlive this call.
  if (status == SS_PENDING) Abandon(request);
  if (status != SS_COMP) {
    char text[128];
    std::snprintf(text, sizeof text, "device type query of %d:%d:%d failed: %s (status %02X)", adapter, target, lun,
                  AspiStatusText(status), status);
    return Result::Error(text);
  }
  return r.deviceType;
}

// Looks at the abort's status just once, without waiting. True means the abort request itself
// completed, and a pending one is parked like any other. The caller must still own the block to be
// aborted during the call.
bool CAspiCD::AbortRequest(SrbExecScsiCmd* toAbort, uint8_t adapter) {
  if (!transport_) return false;
  auto request = std::make_shared<OwnedRequest<SrbAbort>>();
  request->srb.h.adapter = adapter;
  request->srb.toAbort = toAbort;
  transport_->SendASPI32Command(&request->srb.h);
  const uint8_t status = std::atomic_ref<uint8_t>(request->srb.h.status).load();
  if (status == SS_PENDING) Abandon(request);
  return status == SS_COMP;
}

// Sends one command and waits up to timeout_ for it. Whatever the transport touches belongs to the
// request, and the caller's buffer is written only here, after completion. A timeout gives
// SS_ABORTED and leaves the caller's buffer and the recorded sense unchanged.
uint8_t CAspiCD::IssueSCSICommand(uint8_t flags, const uint8_t* cdb, uint8_t cdbLength, uint8_t* buffer,
                                  uint32_t bufferLength, uint8_t adapter, uint8_t target, uint8_t lun) {
  // The length limit keeps the copy below inside the block's 16-byte cdb field. This early return
  // does not update the last status.
  if (!transport_ || cdbLength > kMaxCdbLength) return SS_ERR;
  ReleaseFinished();
  // The transport works on a buffer of the request's own, so that a late
  // completion never writes into the caller's memory.
  auto request = std::make_shared<OwnedRequest<SrbExecScsiCmd>>();
  // Copied in whatever the direction: output commands need the bytes, and for input the parts the
  // drive does not fill come back as the caller had them.
  if (buffer && bufferLength > 0) request->data.assign(buffer, buffer + bufferLength);
  SrbExecScsiCmd& r = request->srb;
  r.h.adapter = adapter;
  r.h.flags = flags | SRB_EVENT_NOTIFY;
  r.target = target;
  r.lun = lun;
  // The length follows the private copy, so a null buffer is sent as length 0.
  r.bufferLength = static_cast<uint32_t>(request->data.size());
  r.buffer = request->data.empty() ? nullptr : request->data.data();
  r.senseLength = kSenseLength;
  r.cdbLength = cdbLength;
  r.event = &request->event;
  std::memcpy(r.cdb, cdb, cdbLength);
  // Must happen before sending, as the transport may signal during the send call.
  request->event.Reset();
  const uint8_t* c = r.cdb;
  if (cdbLength == 6)
    DebugLogf("Sending ASPI command flag %02X cmd %02X %02X %02X %02X %02X %02X", r.h.flags, c[0], c[1], c[2], c[3],
              c[4], c[5]);
  else
    DebugLogf("Sending ASPI command flag %02X cmd %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X", r.h.flags,
              c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9]);
  // Only a pending request is waited for. One that finished within the call is no longer touched
  // by the transport, so its missing signal does not matter.
  const bool pending = transport_->SendASPI32Command(&r.h) == SS_PENDING;
  const bool signalled = pending && request->event.WaitFor(timeout_);
  std::atomic_ref<uint8_t> status(r.h.status);
  // The status decides, not the wait: a command that completed without its signal arriving in time
  // still counts as completed.
  if (status.load() == SS_PENDING) {
    DebugLogWrite("Time Out in IssueSCSICommand\n");
    // The local pointer keeps the request alive during the abort. Parking it afterwards keeps it
    // alive once this function returns.
    AbortRequest(&r, adapter);
    Abandon(request);
    std::lock_guard lock(lastMutex_);
    lastStatus_ = SS_ABORTED;
    return SS_ABORTED;
  }
  // Completed just at the deadline: the transport's signal is still to come.
  if (pending && !signalled) Abandon(request);
  // Copied back for failed commands too, which is why ReadToc and its siblings clear their answer
  // again on error.
  if (!request->data.empty()) std::copy(request->data.begin(), request->data.end(), buffer);
  // Fixed-format sense: the key is the low four bits of byte 2, the code byte 12, the qualifier
  // byte 13. Key 02 with code 3A, for example, is a missing medium. The area starts zeroed, so an
  // untouched one gives 00/00/00.
  const SenseTriple sense{static_cast<uint8_t>(r.senseArea[2] & 0x0F), r.senseArea[12], r.senseArea[13]};
  const uint8_t result = status.load();
  {
    std::lock_guard lock(lastMutex_);
    lastSense_ = sense;
    lastStatus_ = result;
  }
  if (result != SS_COMP)
    DebugLogf("Error in IssueSCSICommand with Status %02X Sense flags %02X %02X %02X ", result, sense.key, sense.code,
              sense.qualifier);
  DebugLogf("ASPI command completed with Status %02X Sense flags %02X %02X %02X ", result, sense.key, sense.code,
            sense.qualifier);
  return result;
}

uint8_t CAspiCD::IssueCommand(uint8_t flags, const uint8_t* cdb, uint8_t cdbLength, uint8_t* buffer,
                              uint32_t bufferLength) {
  // Active() is only asked for when there is a drive to return.
  if (DriveCount() == 0) return SS_ERR;
  const DriveParams& d = Active();
  return IssueSCSICommand(flags, cdb, cdbLength, buffer, bufferLength, d.adapter, d.target, d.LUN);
}

// Asks each address for its device type, then sends INQUIRY to the optical ones to learn the
// model. One adapter means 12 × 8 = 96 type queries, and one that goes unanswered can take the
// full timeout. A failure at one address skips it without ending the scan.
Result CAspiCD::ScanForDrives() {
  if (!GetAdapterCount()) return Result::Error("the drive transport reports no host adapters");
  for (int adapter = 0; adapter < adapterCount_; ++adapter) {
    const auto a = static_cast<uint8_t>(adapter);
    for (uint8_t target = 0; target < 12; ++target) {
      for (uint8_t lun = 0; lun < 8; ++lun) {
        // An address without a device, or one that gives no answer, holds no drive.
        const ResultOf<uint8_t> type = QueryDeviceType(a, target, lun);
        if (!type) {
          if (lastStatus() != SS_NO_DEVICE) DebugLogf("ScanForDrives: %s", type.text().c_str());
          continue;
        }
        // SCSI device types: 5 is a CD-ROM drive, 4 a write-once drive.
        if (*type != 5 && *type != 4) continue;
        // INQUIRY for 36 bytes. The LUN sits in the top three bits of byte 1, so LUN 2 gives 0x40.
        const uint8_t cdb[6] = {0x12, static_cast<uint8_t>(lun << 5), 0, 0, 36, 0};
        uint8_t answer[36] = {};
        const uint8_t status = IssueSCSICommand(SRB_DIR_IN, cdb, 6, answer, sizeof answer, a, target, lun);
        if (status != SS_COMP) {
          // Without its model the drive has no settings section of its own:
          // a drive that cannot answer INQUIRY is not one to rip from.
          DebugLogf("ScanForDrives: %d:%d:%d not listed, %s", adapter, target, lun,
                    CommandError("INQUIRY", status).c_str());
          continue;
        }
        // Bytes 8 to 31 hold the vendor (8 characters) and the product (16). The name ends at the
        // first NUL. Without one, find returns npos and all 24 characters stay.
        const std::string name(reinterpret_cast<const char*>(answer + 8), 24);
        AddDriveEntry(name.substr(0, name.find('\0')), a, target, lun);
      }
    }
  }
  return Result::Ok();
}

Result CAspiCD::ReadToc(std::span<uint8_t> answer) {
  DebugLogWrite("Entering CAspiCD::ReadToc");
  // The command block is built before IssueCommand checks for an empty list, so Lun5, which needs
  // an active drive, is guarded here. Without a drive the result is the SS_ERR from IssueCommand.
  const uint8_t cdb[10] = {0x43, DriveCount() ? Lun5() : uint8_t{0}, 0, 0, 0, 0, 1, 0x08, 0x00, 0};
  std::fill(answer.begin(), answer.end(), 0);
  const uint8_t status =
      IssueCommand(SRB_DIR_IN, cdb, 10, answer.data(), static_cast<uint32_t>(std::min<std::size_t>(answer.size(), 2048)));
  if (status == SS_COMP) return Result::Ok();
  std::fill(answer.begin(), answer.end(), 0);  // nothing of a failed answer is used
  return Result::Error(CommandError("READ TOC", status));
}

Result CAspiCD::ReadCdText(std::span<uint8_t> answer) {
  // The allocation length has 16 bits in the command, so a larger buffer is used only up to 65,535
  // bytes.
  const uint16_t length = static_cast<uint16_t>(std::min<std::size_t>(answer.size(), 0xFFFF));
  const uint8_t cdb[10] = {0x43, DriveCount() ? Lun5() : uint8_t{0}, 0x05, 0, 0, 0, 0,
                           static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0};
  std::fill(answer.begin(), answer.end(), 0);
  const uint8_t status = IssueCommand(SRB_DIR_IN, cdb, 10, answer.data(), length);
  if (status == SS_COMP) return Result::Ok();
  std::fill(answer.begin(), answer.end(), 0);
  return Result::Error(CommandError("READ TOC (CD-Text)", status));
}

uint8_t CAspiCD::TestUnitReady() {
  const uint8_t cdb[6] = {};
  return IssueCommand(0, cdb, 6);
}

Result CAspiCD::ReadSubChannel(uint8_t format, uint8_t track, std::span<uint8_t> answer) {
  // 0x40 in byte 2 asks for the Q data. The MSF bit in byte 1 stays clear, which gives addresses
  // as LBA.
  uint8_t cdb[10] = {0x42, DriveCount() ? Lun5() : uint8_t{0}, 0x40, format, 0, 0, track};
  const auto length = static_cast<uint16_t>(std::min<std::size_t>(answer.size(), 0xFFFF));
  PutBe16(cdb + 7, length);
  std::fill(answer.begin(), answer.end(), 0);
  const uint8_t status = IssueCommand(SRB_DIR_IN, cdb, 10, answer.data(), length);
  if (status == SS_COMP) return Result::Ok();
  std::fill(answer.begin(), answer.end(), 0);
  return Result::Error(CommandError("READ SUB-CHANNEL", status));
}

Result CAspiCD::ReadCdWithQ(int32_t lba, uint32_t count, std::span<uint8_t> buffer) {
  // Computed in 64 bits so that a large count cannot wrap past the check. The 32-bit limit also
  // holds count to about 1.8 million, which fits the three count bytes below. Example: 27 sectors
  // need 27 × 2,368 = 63,936 bytes.
  const uint64_t bytes = uint64_t{count} * (kSectorBytes + 16);
  if (bytes > buffer.size() || bytes > UINT32_MAX) return Result::Error("READ CD: buffer too small");
  uint8_t cdb[12] = {0xBE, DriveCount() ? Lun5() : uint8_t{0}};
  PutBe32(cdb + 2, static_cast<uint32_t>(lba));
  cdb[6] = static_cast<uint8_t>(count >> 16);
  cdb[7] = static_cast<uint8_t>(count >> 8);
  cdb[8] = static_cast<uint8_t>(count);
  cdb[9] = 0xF8;   // the whole sector
  cdb[10] = 0x02;  // formatted Q
  const uint8_t status = IssueCommand(SRB_DIR_IN, cdb, 12, buffer.data(), static_cast<uint32_t>(bytes));
  if (status == SS_COMP) return Result::Ok();
  return Result::Error(CommandError("READ CD", status));
}

// Reads raw audio with the command the drive's ReadMethod selects, then brings the samples into
// the byte and channel order the settings ask for. Large reads go to ReadSplit, whose pieces come
// back through here, so each piece is reordered exactly once.
int CAspiCD::ReadCdRomSector(std::span<uint8_t> buffer, int32_t lSector, uint32_t dwNumSectors) {
  DebugLogf("Entering CAspiCD::ReadCdRomSector, lSector=%d dwNumSectors=%d", lSector, static_cast<int>(dwNumSectors));
  const uint64_t bytes = uint64_t{dwNumSectors} * kSectorBytes;
  if (DriveCount() == 0 || bytes > buffer.size() || bytes > UINT32_MAX) return 0;
  if (dwNumSectors >= kSplitThreshold) return ReadSplit(buffer, lSector, dwNumSectors);

  const DriveParams& d = Active();
  const uint8_t lun = Lun5();
  uint8_t cdb[12] = {};
  uint8_t length = 12;
  // Counts reaching this point are below 1,000, so two bytes are enough. The choice only places
  // them where the command keeps the low half of its count.
  int countAt = 7;  // transfer length in bytes 7-8, or 8-9
  switch (d.ReadMethod) {
    case 0: cdb[0] = 0xBE; cdb[1] = lun; cdb[9] = 0xF8; break;
    case 1: cdb[0] = 0x28; cdb[1] = lun; length = 10; break;
    case 2: cdb[0] = 0xD4; cdb[1] = lun; length = 10; break;
    case 3: cdb[0] = 0xD8; cdb[1] = lun; countAt = 8; break;
    // Adding 4 sets the expected sector type of READ CD to CD-DA. LUN 1 gives 0x20 + 4 = 0x24.
    case 4: cdb[0] = 0xBE; cdb[1] = lun + 4; cdb[9] = 0xF8; break;
    // 0x10 asks for the user data alone, where 0xF8 also selects sync, headers and error
    // correction.
    case 5: cdb[0] = 0xBE; cdb[1] = lun; cdb[9] = 0x10; break;
    case 6: cdb[0] = 0xD4; cdb[1] = lun; countAt = 8; break;
    case 7: cdb[0] = 0xD5; cdb[1] = lun; length = 10; break;
    case 8: cdb[0] = 0xA8; cdb[1] = lun; countAt = 8; break;
    case 9: cdb[0] = 0xBE; cdb[1] = lun + 4; cdb[9] = 0x10; break;
    default:
      DebugLogWrite("Leaving CAspiCD::ReadCdRomSector (ERROR)");
      return 0;
  }
  PutBe32(cdb + 2, static_cast<uint32_t>(lSector));
  PutBe16(cdb + countAt, dwNumSectors);
  std::fill_n(buffer.begin(), bytes, uint8_t{0});
  if (IssueCommand(SRB_DIR_IN, cdb, length, buffer.data(), static_cast<uint32_t>(bytes)) != SS_COMP) {
    DebugLogWrite("Leaving CAspiCD::ReadCdRomSector (ERROR)");
    return 0;
  }
  // Endian 0 swaps the two bytes of each 16-bit sample: 11 22 33 44 becomes 22 11 44 33.
  if (d.Endian == 0)
    for (uint64_t i = 0; i + 1 < bytes; i += 2) std::swap(buffer[i], buffer[i + 1]);
  // Exchanges the two 16-bit samples of each 4-byte stereo frame: 22 11 44 33 becomes 44 33 22 11.
  if (d.bSwapLefRightChannel)
    for (uint64_t i = 0; i + 3 < bytes; i += 4) {
      std::swap(buffer[i], buffer[i + 2]);
      std::swap(buffer[i + 1], buffer[i + 3]);
    }
  return 1;
}

// Two threads take pieces from a shared cursor until nothing is left or one fails. A read of 1,000
// sectors becomes 37 pieces of 27 and one of 1. Both threads use the active drive, so the drive
// list must not change meanwhile.
int CAspiCD::ReadSplit(std::span<uint8_t> buffer, int32_t lSector, uint32_t dwNumSectors) {
  struct Cursor {
    std::mutex mutex;
    std::size_t position = 0;
    int32_t sector = 0;
    uint32_t left = 0;
    bool success = true;
  } cursor;
  cursor.sector = lSector;
  cursor.left = dwNumSectors;
  auto work = [&] {
    RaiseThreadPriority();
    for (;;) {
      std::size_t position;
      int32_t sector;
      uint32_t n;
      {
        std::lock_guard lock(cursor.mutex);
        // After a failure no new piece is started, but the other thread still finishes the one it
        // holds.
        if (!cursor.success || cursor.left == 0) return;
        // Piece, buffer position and sector are claimed under one lock, so no two threads read the
        // same range. The slow read itself runs outside the lock.
        n = std::min(cursor.left, kSplitPiece);
        position = cursor.position;
        sector = cursor.sector;
        cursor.position += std::size_t{n} * kSectorBytes;
        cursor.sector += static_cast<int32_t>(n);
        cursor.left -= n;
      }
      if (!ReadCdRomSector(buffer.subspan(position, std::size_t{n} * kSectorBytes), sector, n)) {
        std::lock_guard lock(cursor.mutex);
        cursor.success = false;
      }
    }
  };
  {
    // Leaving this scope joins both threads, so success can then be read without the lock, and
    // cursor outlives its users.
    std::jthread first(work);
    std::jthread second(work);
  }
  return cursor.success ? 1 : 0;
}

// A speed of -1 means the drive's configured speed; zero and other negative values send nothing.
// The drive's SetSpeed setting picks the command, and values other than 1 and 2 do nothing here.
void CAspiCD::SetReadSpeed(int speed) {
  if (DriveCount() == 0) return;
  const DriveParams& d = Active();
  if (speed == -1) speed = d.nSpeed;
  if (speed <= 0) return;
  if (d.SetSpeed == 1) {
    // One speed step is 176 kB/s, so speed 4 is sent as 704 (02 C0), in both the read and the
    // write speed field.
    const auto kbs = static_cast<uint32_t>(speed * 176);
    uint8_t cdb[12] = {0xBB, Lun5()};
    PutBe16(cdb + 2, kbs);
    PutBe16(cdb + 4, kbs);
    IssueCommand(SRB_DIR_OUT, cdb, 12);
  } else if (d.SetSpeed == 2) {
    const uint8_t cdb[6] = {0x15, 0x10, 0, 0, 8, 0};
    // Four header bytes, then the page. Its speed byte is half the speed up to 4 and fixed at 4
    // above: 2 gives 1, 4 gives 2, 8 gives 4.
    uint8_t page[8] = {0, 0, 0, 0, 0x31, 2, static_cast<uint8_t>(speed <= 4 ? speed / 2 : 4), 0};
    IssueCommand(SRB_DIR_OUT, cdb, 6, page, sizeof page);
  }
}

// Shifts the parameters up to make room for the header, which is 8 bytes for the ten-byte command
// and 4 for the six-byte one. The parameters must begin with an 8-byte block descriptor, since the
// header announces one. With 8 parameter bytes, 16 or 12 bytes are sent. The caller's buffer is
// changed.
uint8_t CAspiCD::SendModeSelect(int parameterLength, std::span<uint8_t> buffer, bool pageFormat) {
  if (DriveCount() == 0) return SS_ERR;
  const bool ten = Active().bAtapi != 0;
  const std::size_t header = ten ? 8 : 4;
  if (parameterLength < 0 || buffer.size() < header + static_cast<std::size_t>(parameterLength)) return SS_ERR;
  // The ranges can overlap, hence memmove, and it must run before the header is zeroed or it would
  // move cleared bytes.
  std::memmove(buffer.data() + header, buffer.data(), static_cast<std::size_t>(parameterLength));
  std::fill_n(buffer.begin(), header, uint8_t{0});
  buffer[header - 1] = 8;  // block descriptor length
  const auto total = static_cast<uint32_t>(header + static_cast<std::size_t>(parameterLength));
  const uint8_t pf = pageFormat ? 0x10 : 0;
  if (ten) {
    uint8_t cdb[10] = {0x55, static_cast<uint8_t>(Lun5() | pf)};
    cdb[8] = static_cast<uint8_t>(parameterLength + 8);
    return IssueCommand(SRB_DIR_OUT, cdb, 10, buffer.data(), total);
  }
  uint8_t cdb[6] = {0x15, static_cast<uint8_t>(Lun5() | pf)};
  cdb[4] = static_cast<uint8_t>(parameterLength + 4);
  return IssueCommand(SRB_DIR_OUT, cdb, 6, buffer.data(), total);
}

// Builds the block descriptor with the density in byte 0 and the block length in bytes 6 and 7:
// 2,352 is 09 30. For 2,048 the density argument is ignored in favour of 0x81.
uint8_t CAspiCD::SetBlockMode(int blockLength, int density) {
  if (DriveCount() == 0) return SS_ERR;
  const DriveParams& d = Active();
  uint8_t buffer[32] = {};
  buffer[0] = blockLength == 2048 ? 0x81 : static_cast<uint8_t>(density);
  PutBe16(buffer + 6, static_cast<uint32_t>(blockLength));
  // The speed pages accompany only a switch away from 2,048-byte blocks, and only with a
  // configured speed.
  const bool vendorPage = blockLength != 2048 && d.nSpeed > 0;
  if (vendorPage && d.SetSpeed == 4) {
    const uint8_t page[3] = {0x20, 0x01, static_cast<uint8_t>(d.nSpeed > 1 ? 0x11 : 0x10)};
    std::memcpy(buffer + 8, page, sizeof page);
    // 8 descriptor bytes plus the 3-byte page; the other page has 8 bytes, hence 16 there.
    return SendModeSelect(11, buffer, true);
  }
  if (vendorPage && d.SetSpeed == 5) {
    // Kept between 1 and 4: a configured speed of 8 is sent as 4.
    const auto s = static_cast<uint8_t>(d.nSpeed > 1 ? std::min(d.nSpeed, 4) : 1);
    const uint8_t page[8] = {0x23, 0x06, s, 1, s, 0, 0, 0};
    std::memcpy(buffer + 8, page, sizeof page);
    return SendModeSelect(16, buffer, true);
  }
  return SendModeSelect(8, buffer, false);
}

// Extraction calls this in pairs: on selects 2,352-byte blocks, off returns to normalBlockLength_.
// Drives without EnableMode are left alone, and the status of the switch is not reported.
void CAspiCD::SwitchAudioMode(bool on) {
  if (DriveCount() == 0 || !Active().EnableMode) return;
  if (on)
    SetBlockMode(kSectorBytes, Active().nDensity);
  else
    SetBlockMode(normalBlockLength_, 0);
}

// Bit 0 of byte 4 locks the medium or releases it. Both directions depend on bLockDuringRead, so
// without that setting neither command is sent.
void CAspiCD::PreventMediaRemoval(bool lock) {
  if (DriveCount() == 0 || !Active().bLockDuringRead) return;
  DebugLogf("Entering CAspiCD::PreventMediaRemoval with value %d", lock ? 1 : 0);
  const uint8_t cdb[6] = {0x1E, Lun5(), 0, 0, static_cast<uint8_t>(lock ? 1 : 0), 0};
  IssueCommand(SRB_DIR_OUT, cdb, 6);
  const SenseTriple s = lastSense();
  DebugLogf("PreventMediaRemoval sense data %02X/%02X/%02X", s.key, s.code, s.qualifier);
  DebugLogWrite("Leaving CAspiCD::PreventMediaRemoval");
}

uint8_t CAspiCD::EjectOrLoad(bool load) {
  if (DriveCount() == 0) return SS_NO_DEVICE;
  // Byte 4: LoEj, with Start to load.
  const uint8_t cdb[6] = {0x1B, Lun5(), 0, 0, static_cast<uint8_t>(load ? 0x03 : 0x02), 0};
  return IssueCommand(0, cdb, 6);
}

}  // namespace quaverly::cd
