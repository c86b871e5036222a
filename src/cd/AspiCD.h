#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "cd/AspiTypes.h"
#include "cd/DriveList.h"
#include "cd/ExtractClock.h"
#include "common/Result.h"

namespace quaverly::cd {

struct SenseTriple {
  uint8_t key = 0;
  uint8_t code = 0;
  uint8_t qualifier = 0;
};

inline constexpr int kSectorBytes = 2352;

// The command transport: sends SCSI command blocks to the drives through
// the two entry points of an ASPI transport and keeps the last status and
// sense.
class CAspiCD : public CDriveList {
 public:
  // `transport` answers the requests; nullptr leaves the transport not ready.
  CAspiCD(std::filesystem::path iniFile, std::unique_ptr<IAspiTransport> transport);
  ~CAspiCD() override;

  bool TransportReady() const { return transportReady_; }
  IAspiTransport* transport() const { return transport_.get(); }

  bool GetAdapterCount();
  int adapterCount() const { return adapterCount_; }
  // The device type byte; an error when the query was not answered.
  ResultOf<uint8_t> QueryDeviceType(uint8_t adapter, uint8_t target, uint8_t lun);
  uint8_t IssueSCSICommand(uint8_t flags, const uint8_t* cdb, uint8_t cdbLength, uint8_t* buffer,
                           uint32_t bufferLength, uint8_t adapter, uint8_t target, uint8_t lun);
  // The same on the active drive.
  uint8_t IssueCommand(uint8_t flags, const uint8_t* cdb, uint8_t cdbLength, uint8_t* buffer = nullptr,
                       uint32_t bufferLength = 0);
  bool AbortRequest(SrbExecScsiCmd* request, uint8_t adapter);
  uint8_t WaitForRequest(SrbHeader* request);

  // Finds the drives: every adapter, target 0..11 and LUN 0..7. A device
  // whose type query or INQUIRY fails is not listed. An error when the
  // transport cannot tell its adapters.
  Result ScanForDrives();

  // Commands on the active drive.
  // The drive's READ TOC answer (zeroed first); an error when the command failed.
  Result ReadToc(std::span<uint8_t> answer);
  // READ TOC format 5: the CD-Text packs of the lead-in (drives without
  // CD-Text refuse the command).
  Result ReadCdText(std::span<uint8_t> answer);
  uint8_t TestUnitReady();
  // READ SUB-CHANNEL with Q data in `format` (1 position, 2 catalogue
  // number, 3 ISRC of `track`); addresses as LBA.
  Result ReadSubChannel(uint8_t format, uint8_t track, std::span<uint8_t> answer);
  // READ CD of `count` raw sectors from `lba`, each followed by its
  // formatted Q frame (2,352 + 16 bytes a sector).
  Result ReadCdWithQ(int32_t lba, uint32_t count, std::span<uint8_t> buffer);
  // 1 when all sectors were read, 0 otherwise. `buffer` holds
  // dwNumSectors × 2,352 bytes; 1,000 sectors or more are read on two threads.
  int ReadCdRomSector(std::span<uint8_t> buffer, int32_t lSector, uint32_t dwNumSectors);
  void SetReadSpeed(int speed);
  uint8_t SetBlockMode(int blockLength, int density);
  // Sends `parameterLength` bytes at the start of `buffer` after a mode
  // parameter header; `buffer` must have room for the header behind them.
  uint8_t SendModeSelect(int parameterLength, std::span<uint8_t> buffer, bool pageFormat);
  void SwitchAudioMode(bool on);
  void PreventMediaRemoval(bool lock);
  // START STOP UNIT with LoEj: opens the tray (ejects the disc), or with
  // `load` closes it; the request's status.
  uint8_t EjectOrLoad(bool load);

  uint8_t lastStatus() const;
  SenseTriple lastSense() const;
  void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
  // The clock an extraction's waits go through (the system's by default).
  void SetClock(std::shared_ptr<ExtractClock> clock) { clock_ = std::move(clock); }
  const std::shared_ptr<ExtractClock>& clock() const { return clock_; }
  // Requests given up on (timed out) that the transport has not finished yet.
  std::size_t AbandonedRequests();

 private:
  struct Request;
  template <class Srb>
  struct OwnedRequest;
  // Keeps a request the caller stops waiting for until the transport is done with it.
  void Abandon(std::shared_ptr<Request> request);
  void ReleaseFinished();
  std::string CommandError(const char* command, uint8_t status) const;

  int ReadSplit(std::span<uint8_t> buffer, int32_t lSector, uint32_t dwNumSectors);
  uint8_t Lun5() { return static_cast<uint8_t>(Active().LUN << 5); }

  // Requests live on the heap, never on a caller's stack: a transport may
  // complete a request after its caller gave up. Declared before the
  // transport, so that the transport is gone before these are freed.
  std::mutex abandonedMutex_;
  std::vector<std::shared_ptr<Request>> abandoned_;
  std::unique_ptr<IAspiTransport> transport_;
  bool transportReady_ = false;
  int adapterCount_ = 0;
  std::chrono::milliseconds timeout_{10000};
  mutable std::mutex lastMutex_;  // the split read's two threads both report
  uint8_t lastStatus_ = SS_COMP;
  SenseTriple lastSense_;
  int normalBlockLength_ = 2048;
  std::shared_ptr<ExtractClock> clock_ = SystemExtractClock();
};

}  // namespace quaverly::cd
