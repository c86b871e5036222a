#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <scsi/sg.h>

namespace quaverly::vdrive {
class VirtualDrive;
}

namespace quaverly::cd {

struct ScsiAddress {
  int host = 0;
  int channel = 0;
  int target = 0;
  int lun = 0;
};

// The system calls of the SCSI pass-through: listing the drive devices,
// opening them, SG_IO and the address query. Tests replace it, since no
// drive exists where they run.
class SgIoSystem {
 public:
  virtual ~SgIoSystem() = default;
  virtual std::vector<std::string> DevicePaths() = 0;             // the drive slots
  virtual int Open(const std::string& path, int flags) = 0;        // descriptor, or -errno
  virtual void Close(int fd) = 0;
  virtual int SgIo(int fd, sg_io_hdr_t& request) = 0;              // 0, or -errno
  virtual int GetAddress(int fd, ScsiAddress& address) = 0;        // 0, or -errno
};

// /dev/sr0, /dev/sr1, ... through the kernel.
std::shared_ptr<SgIoSystem> LinuxSgIoSystem();

enum class Direction { kNone, kIn, kOut };

// One command as a drive channel carries it, with the drive's reply.
struct PassThroughCommand {
  const uint8_t* cdb = nullptr;
  uint8_t cdbLength = 0;
  Direction direction = Direction::kNone;
  uint8_t* data = nullptr;
  uint32_t length = 0;
  uint32_t timeoutMs = 5000;
  // Reply: GOOD status from the target, the host and the driver; otherwise
  // the sense data the drive returned.
  bool good = false;
  uint8_t scsiStatus = 0;
  uint16_t hostStatus = 0;
  uint8_t sense[32] = {};
  uint8_t senseLength = 0;
};

// One drive slot's way to the drive.
class DriveChannel {
 public:
  virtual ~DriveChannel() = default;
  // 0 when the command reached the drive (its reply is in `command`), else an errno value.
  virtual int Execute(PassThroughCommand& command) = 0;
  // 0 and the address, or an errno value.
  virtual int Address(ScsiAddress& address) = 0;
  // Drops the open handle; the next command opens it again.
  virtual void Close() = 0;
  virtual std::string Describe() const = 0;
};

// A /dev/sr* device, opened on first use with O_NONBLOCK, read-write when
// allowed (MODE SELECT needs it) and read-only otherwise.
class SgDriveChannel : public DriveChannel {
 public:
  SgDriveChannel(std::shared_ptr<SgIoSystem> system, std::string path);
  ~SgDriveChannel() override;
  int Execute(PassThroughCommand& command) override;
  int Address(ScsiAddress& address) override;
  void Close() override;
  std::string Describe() const override { return path_; }

 private:
  int Descriptor(int& error);
  std::shared_ptr<SgIoSystem> system_;
  std::string path_;
  std::mutex mutex_;
  int fd_ = -1;
};

// The virtual drive as one more slot.
class VirtualDriveChannel : public DriveChannel {
 public:
  explicit VirtualDriveChannel(std::shared_ptr<vdrive::VirtualDrive> drive) : drive_(std::move(drive)) {}
  int Execute(PassThroughCommand& command) override;
  int Address(ScsiAddress& address) override;
  void Close() override {}
  std::string Describe() const override { return "virtual"; }

 private:
  std::shared_ptr<vdrive::VirtualDrive> drive_;
};

}  // namespace quaverly::cd
