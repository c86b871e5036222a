#pragma once
#include <cstdint>

namespace quaverly::cd {

// Request codes.
inline constexpr uint8_t SC_HA_INQUIRY = 0x00;
inline constexpr uint8_t SC_GET_DEV_TYPE = 0x01;
inline constexpr uint8_t SC_EXEC_SCSI_CMD = 0x02;
inline constexpr uint8_t SC_ABORT_SRB = 0x03;

// Request flags.
inline constexpr uint8_t SRB_DIR_IN = 0x08;
inline constexpr uint8_t SRB_DIR_OUT = 0x10;
inline constexpr uint8_t SRB_EVENT_NOTIFY = 0x40;

// Request status values.
inline constexpr uint8_t SS_PENDING = 0x00;
inline constexpr uint8_t SS_COMP = 0x01;
inline constexpr uint8_t SS_ABORTED = 0x02;
inline constexpr uint8_t SS_ERR = 0x04;
inline constexpr uint8_t SS_INVALID_HA = 0x81;
inline constexpr uint8_t SS_NO_DEVICE = 0x82;
inline constexpr uint8_t SS_NO_ADAPTERS = 0xE8;

inline constexpr int kSenseLength = 14;
inline constexpr int kMaxCdbLength = 16;

class CompletionEvent;

// Request blocks: the fields of the ASPI requests in a layout of our own,
// with full-width pointers. Every block starts with the common header so
// that the send entry point can dispatch on the code.
struct SrbHeader {
  uint8_t command = 0;
  uint8_t status = SS_PENDING;
  uint8_t adapter = 0;
  uint8_t flags = 0;
};

struct SrbHaInquiry {
  SrbHeader h{SC_HA_INQUIRY};
  uint8_t adapterCount = 0;
  uint8_t adapterScsiId = 0;
  char managerId[16] = {};
  char adapterId[16] = {};
  uint8_t unique[16] = {};
};

struct SrbGetDeviceType {
  SrbHeader h{SC_GET_DEV_TYPE};
  uint8_t target = 0;
  uint8_t lun = 0;
  uint8_t deviceType = 0;
};

struct SrbExecScsiCmd {
  SrbHeader h{SC_EXEC_SCSI_CMD};
  uint8_t target = 0;
  uint8_t lun = 0;
  uint32_t bufferLength = 0;
  uint8_t* buffer = nullptr;
  uint8_t senseLength = 0;
  uint8_t cdbLength = 0;
  uint8_t adapterStatus = 0;
  uint8_t targetStatus = 0;
  CompletionEvent* event = nullptr;  // signalled on completion (flag SRB_EVENT_NOTIFY)
  uint8_t cdb[kMaxCdbLength] = {};
  uint8_t senseArea[kSenseLength + 2] = {};
};

struct SrbAbort {
  SrbHeader h{SC_ABORT_SRB};
  SrbExecScsiCmd* toAbort = nullptr;
};

// The two entry points a transport answers.
class IAspiTransport {
 public:
  virtual ~IAspiTransport() = default;
  // Status in the second byte, adapter count in the low byte.
  virtual uint32_t GetASPI32SupportInfo() = 0;
  // Returns the request's final status when it completed during the call;
  // the transport then no longer touches the block. SS_PENDING when it
  // completes later: the transport then writes the status and, as its last
  // access, signals the event of an execute request.
  virtual uint32_t SendASPI32Command(SrbHeader* request) = 0;
};

// Texts of the request status values, for the log.
const char* AspiStatusText(uint8_t status);

}  // namespace quaverly::cd
