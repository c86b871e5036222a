/*
 * Answers ASPI requests on top of drive channels. The constructor probes each channel with an
 * INQUIRY and gives the responding slots adapter, target and lun numbers; requests are later
 * matched to a slot by that triple. SendASPI32Command dispatches on the command code and stores
 * the result in the request. SCSI commands go to the slot's channel, except INQUIRY, which is
 * served from the probe's cached answer. After a media change the channel is reopened, the slot
 * probed again and the command repeated once.
 */
#include "cd/SgAspiEmulation.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "cd/CompletionEvent.h"
#include "common/DebugLog.h"

namespace quaverly::cd {
namespace {

constexpr uint32_t kProbeTimeoutMs = 2000;
constexpr uint32_t kCommandTimeoutMs = 5000;
constexpr uint8_t kUnitAttention = 0x06;

// The key is the low four bits of byte 2, so at least three bytes of sense data are needed; a
// shorter reply counts as key 0.
uint8_t SenseKey(const PassThroughCommand& c) { return c.senseLength > 2 ? (c.sense[2] & 0x0F) : 0; }

// A changed or re-attached medium: the handle no longer reaches the drive,
// or the drive reports a unit attention.
bool IsMediaChange(int error, const PassThroughCommand& c) {
  if (error == EBADF || error == ENODEV || error == ENXIO) return true;
  // Sense data means something only when the command reached the drive, hence the test for error
  // 0.
  return error == 0 && !c.good && SenseKey(c) == kUnitAttention;
}

}  // namespace

SgAspiEmulation::SgAspiEmulation(std::vector<std::unique_ptr<DriveChannel>> channels) {
  for (auto& c : channels) {
    Slot slot;
    slot.channel = std::move(c);
    // A slot that fails the probe stays in the list but unused, and the lookups and counts pass
    // over it.
    slot.inUse = ProbeSlot(slot);
    slots_.push_back(std::move(slot));
  }
  // Adapter numbers are dense: one per distinct host and channel of the kernel,
  // in ascending order, then one for each slot without a kernel address.
  std::map<std::pair<int, int>, uint8_t> adapters;
  // The keys are collected before any number is given out, since the order is known only when all
  // are present; the 0 is a placeholder.
  for (const Slot& s : slots_)
    if (s.inUse && dynamic_cast<SgDriveChannel*>(s.channel.get())) adapters[{s.system.host, s.system.channel}] = 0;
  uint8_t next = 0;
  // The map iterates in ascending key order. Hosts 2 and 5, both on channel 0, become adapters 0
  // and 1, and a virtual drive then gets 2.
  for (auto& [key, id] : adapters) id = next++;
  for (Slot& s : slots_) {
    if (!s.inUse) continue;
    if (dynamic_cast<SgDriveChannel*>(s.channel.get())) {
      s.adapter = adapters[{s.system.host, s.system.channel}];
      s.target = static_cast<uint8_t>(s.system.target);
      s.lun = static_cast<uint8_t>(s.system.lun);
    } else {
      s.adapter = next++;
    }
  }
}

bool SgAspiEmulation::ProbeSlot(Slot& slot) {
  uint8_t cdb[6] = {0x12, 0, 0, 0, 100, 0};
  uint8_t answer[100] = {};
  PassThroughCommand c;
  c.cdb = cdb;
  c.cdbLength = sizeof cdb;
  c.direction = Direction::kIn;
  c.data = answer;
  c.length = sizeof answer;
  c.timeoutMs = kProbeTimeoutMs;
  const int error = slot.channel->Execute(c);
  bool ok = false;
  if (error == 0 && c.good) {
    // Reached only on success, so a failed probe leaves the earlier cached answer in place.
    std::copy_n(answer, slot.inquiry.size(), slot.inquiry.begin());
    ok = slot.channel->Address(slot.system) == 0;
  } else {
    DebugLogf("SgAspiEmulation::ProbeSlot: the INQUIRY failed -> %d", error);
  }
  // The handle is dropped whatever the outcome; the channel opens it again on the next command.
  slot.channel->Close();
  return ok;
}

int SgAspiEmulation::ProbeCount() const {
  return static_cast<int>(std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.inUse; }));
}

int SgAspiEmulation::NumAdapters() const {
  // Adapter 0 is counted even when no slot is in use, so the result is at least 1. Callers that
  // need to know whether a drive exists must ask ProbeCount.
  std::set<uint8_t> ids{0};
  for (const Slot& s : slots_)
    if (s.inUse) ids.insert(s.adapter);
  DebugLogf("SgAspiEmulation::NumAdapters detected %d adapters", static_cast<int>(ids.size()));
  return static_cast<int>(ids.size());
}

uint32_t SgAspiEmulation::GetASPI32SupportInfo() {
  // ProbeCount decides first because NumAdapters never returns 0. Two adapters give 0x0102; no
  // drive gives 0xE800.
  const int n = ProbeCount() > 0 ? NumAdapters() : 0;
  const uint32_t result = n > 0 ? (0x0100u | static_cast<uint32_t>(n)) : 0xE800u;
  DebugLogf("SgAspiEmulation::GetASPI32SupportInfo returns %d", static_cast<int>(result));
  return result;
}

uint32_t SgAspiEmulation::SendASPI32Command(SrbHeader* request) {
  if (!request) return SS_ERR;
  uint8_t status = SS_ERR;
  switch (request->command) {
    case SC_HA_INQUIRY:
      status = HostAdapterInquiry(*reinterpret_cast<SrbHaInquiry*>(request));
      break;
    case SC_GET_DEV_TYPE:
      status = GetDeviceType(*reinterpret_cast<SrbGetDeviceType*>(request));
      break;
    case SC_EXEC_SCSI_CMD: {
      auto& exec = *reinterpret_cast<SrbExecScsiCmd*>(request);
      status = ExecScsiCommand(exec, false);
      // The status must be stored before the event is set, because a waiting thread may read it as
      // soon as it wakes. The event is set for failed commands too.
      request->status = status;
      if ((request->flags & SRB_EVENT_NOTIFY) && exec.event) exec.event->Set();
      return status;
    }
    default:
      break;
  }
  request->status = status;
  return status;
}

std::optional<std::size_t> SgAspiEmulation::DeviceIndex(uint8_t adapter, uint8_t target, uint8_t lun) const {
  DebugLogWrite("SgAspiEmulation::DeviceIndex");
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const Slot& s = slots_[i];
    if (s.inUse && s.adapter == adapter && s.target == target && s.lun == lun) return i;
  }
  return std::nullopt;
}

std::string SgAspiEmulation::DeviceAt(uint8_t adapter, uint8_t target, uint8_t lun) const {
  const auto i = DeviceIndex(adapter, target, lun);
  return i ? slots_[*i].channel->Describe() : std::string();
}

uint8_t SgAspiEmulation::HostAdapterInquiry(SrbHaInquiry& r) const {
  const int count = NumAdapters();
  // The count is filled in even when the adapter number is then rejected.
  r.adapterCount = static_cast<uint8_t>(count);
  if (r.h.adapter >= count) return SS_INVALID_HA;
  r.adapterScsiId = 7;
  std::memcpy(r.managerId, "Quaverly SG_IO  ", 16);
  std::memcpy(r.adapterId, "SCSI Adapter    ", 16);
  // Overwrites the blank after the name, so adapter 2 reads "SCSI Adapter 2". Both names fill
  // their 16 bytes without a terminating zero.
  r.adapterId[13] = static_cast<char>('0' + r.h.adapter);
  std::memset(r.unique, 0, sizeof r.unique);
  r.unique[3] = 8;     // targets
  r.unique[6] = 0x01;  // maximum transfer 0x00010000, little-endian
  return SS_COMP;
}

uint8_t SgAspiEmulation::GetDeviceType(SrbGetDeviceType& r) const {
  if (DeviceIndex(r.h.adapter, r.target, r.lun)) {
    // 5 is the SCSI device type for CD-ROM drives, and 31 below stands for no device.
    r.deviceType = 5;
    return SS_COMP;
  }
  r.deviceType = 31;
  return SS_NO_DEVICE;
}

// `retried` limits the recursion to one level: the repeated call passes true and cannot start
// another retry.
uint8_t SgAspiEmulation::ExecScsiCommand(SrbExecScsiCmd& r, bool retried) {
  const auto index = DeviceIndex(r.h.adapter, r.target, r.lun);
  if (!index) return SS_ERR;
  Slot& slot = slots_[*index];
  if (r.cdbLength == 0 || r.cdbLength > kMaxCdbLength) return SS_ERR;
  if (r.cdb[0] == 0x12) {
    // The retry path below rewrites the cached answer under the same mutex, so a copy cannot see
    // it half replaced.
    std::lock_guard lock(probeMutex_);
    const std::size_t n = std::min<std::size_t>(slot.inquiry.size(), r.bufferLength);
    if (r.buffer) std::copy_n(slot.inquiry.begin(), n, r.buffer);
    return SS_COMP;
  }
  PassThroughCommand c;
  c.cdb = r.cdb;
  c.cdbLength = r.cdbLength;
  // If both direction flags are set, the input flag wins.
  c.direction = (r.h.flags & SRB_DIR_IN) ? Direction::kIn : (r.h.flags & SRB_DIR_OUT) ? Direction::kOut : Direction::kNone;
  c.data = r.buffer;
  // A missing buffer forces the length to 0, whatever the request states.
  c.length = r.buffer ? r.bufferLength : 0;
  c.timeoutMs = kCommandTimeoutMs;
  const int error = slot.channel->Execute(c);
  r.targetStatus = c.scsiStatus;
  r.adapterStatus = static_cast<uint8_t>(c.hostStatus);
  if (error == 0 && c.good) return SS_COMP;
  // The reply's status is examined: a CHECK CONDITION is an error, with the
  // drive's sense data kept for the caller.
  std::memset(r.senseArea, 0, sizeof r.senseArea);
  // Bounded by what the drive returned, what the caller asked for and the size of the area: 18
  // bytes returned with 14 requested copies 14. The rest stays zero.
  std::copy_n(c.sense, std::min<std::size_t>({c.senseLength, r.senseLength, sizeof r.senseArea}), r.senseArea);
  // When the command was not carried there is no drive status to pass on, so a fixed 4 stands in
  // for it.
  r.targetStatus = error == 0 ? c.scsiStatus : 4;
  if (!retried && IsMediaChange(error, c)) {
    // Closing first makes the probe open a fresh descriptor instead of using the stale one.
    slot.channel->Close();
    {
      std::lock_guard lock(probeMutex_);
      // Refreshes the cached INQUIRY answer. The slot's adapter, target and lun are not
      // reassigned, so the repeated command finds the same slot.
      ProbeSlot(slot);
    }
    DebugLogWrite("SgAspiEmulation::ExecScsiCommand: retrying after a media change");
    return ExecScsiCommand(r, true);
  }
  return SS_ERR;
}

}  // namespace quaverly::cd
