#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <map>
#include <random>
#include <span>
#include <vector>

#include "virtual_drive/DiscImage.h"
#include "virtual_drive/SubChannel.h"
#include "virtual_drive/VirtualDriveConfig.h"

namespace quaverly::vdrive {

enum class DataDirection { kNone, kIn, kOut };

// SCSI status bytes and sense keys the drive answers with.
inline constexpr uint8_t kStatusGood = 0x00;
inline constexpr uint8_t kStatusCheckCondition = 0x02;
inline constexpr uint8_t kSenseNotReady = 0x02;
inline constexpr uint8_t kSenseMediumError = 0x03;
inline constexpr uint8_t kSenseIllegalRequest = 0x05;
inline constexpr uint8_t kAscMediumNotPresent = 0x3A;

struct ScsiReply {
  uint8_t status = kStatusGood;
  std::vector<uint8_t> sense;  // fixed-format sense data when the status is CHECK CONDITION
  uint32_t transferred = 0;    // bytes of data returned
};

struct RecordedCommand {
  std::vector<uint8_t> cdb;
  DataDirection direction = DataDirection::kNone;
  uint32_t length = 0;          // data transfer length the caller gave
  std::vector<uint8_t> dataOut; // the parameter bytes of an outgoing command
};

// A CD drive in software. It answers the command blocks a ripper sends
// (INQUIRY, TEST UNIT READY, READ TOC, READ SUB-CHANNEL, the READ CD family
// with or without formatted Q and the vendor reads, MODE SELECT, SET CD
// SPEED, PREVENT/ALLOW, START STOP UNIT) from a disc image, with the
// configured faults, and records every command it receives. Commands
// are served one at a time, as by a real drive.
class VirtualDrive {
 public:
  VirtualDrive(VirtualDriveConfig config, std::unique_ptr<DiscImage> image);

  // nullptr with `error` set when the image cannot be opened.
  static std::unique_ptr<VirtualDrive> Create(const VirtualDriveConfig& config, std::string& error);

  ScsiReply Execute(std::span<const uint8_t> cdb, DataDirection direction, std::span<uint8_t> data);

  std::vector<RecordedCommand> Commands() const;
  void ClearCommands();

  const DiscImage& image() const { return *image_; }
  const VirtualDriveConfig& config() const { return config_; }
  int blockLength() const;
  uint8_t density() const;
  int speedKBs() const;         // last SET CD SPEED read speed
  int speedPageValue() const;   // last value of mode page 0x31
  bool locked() const;
  bool trayOpen() const;     // ejected by START STOP UNIT
  bool mediumGone() const;   // pulled: a read reached NoMediumFrom

 private:
  ScsiReply Inquiry(std::span<const uint8_t> cdb, std::span<uint8_t> data) const;
  ScsiReply ReadToc(std::span<const uint8_t> cdb, std::span<uint8_t> data) const;
  ScsiReply ReadSubChannel(std::span<const uint8_t> cdb, std::span<uint8_t> data) const;
  // The Q frame the disc carries at `lba`, with the configured CRC faults.
  subq::Frame QFrameAt(int32_t lba) const;
  ScsiReply ModeSelect(std::span<const uint8_t> cdb, std::span<const uint8_t> data);
  ScsiReply Read(std::span<const uint8_t> cdb, std::span<uint8_t> data);
  // Raw audio bytes of `count` sectors from `lba`, shifted by `shiftBytes`.
  void CopyShifted(int32_t lba, int32_t count, int64_t shiftBytes, uint8_t* out) const;
  // Changes the bytes of flaky sector `lba` as read for the nth time.
  void Flake(int32_t lba, uint8_t* sector);

  VirtualDriveConfig config_;
  std::unique_ptr<DiscImage> image_;
  mutable std::mutex mutex_;
  std::mt19937_64 random_;  // jitter
  std::map<int32_t, uint64_t> flakyReads_;  // reads so far, per flaky sector
  std::vector<RecordedCommand> commands_;
  int blockLength_ = 2048;
  uint8_t density_ = 0;
  int speedKBs_ = 0;
  int speedPage_ = 0;
  bool locked_ = false;
  bool trayOpen_ = false;
  bool mediumGone_ = false;
  int32_t headLba_ = 0;  // the last sector read: READ SUB-CHANNEL's current position
};

// Fixed-format sense data for a reply.
ScsiReply CheckCondition(uint8_t key, uint8_t code, uint8_t qualifier);

}  // namespace quaverly::vdrive
