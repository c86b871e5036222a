/*
 * Carries SCSI commands to a drive, either through the kernel's SG_IO ioctl or to an in-process
 * virtual drive, and hands both replies back in one form. LinuxSgIo makes the raw system calls and
 * reports failures as -errno; SgDriveChannel turns these into positive errno values. A return of 0
 * means only that the command was carried: whether the drive accepted it is in the command's
 * `good`, status and sense fields. The SG channel opens its descriptor on demand, so Close may
 * come between commands and the next one opens the device again.
 */
#include "cd/PassThrough.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <scsi/scsi.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "virtual_drive/VirtualDrive.h"

namespace quaverly::cd {
namespace {

class LinuxSgIo : public SgIoSystem {
 public:
  // Takes "sr" followed by one to five digits; that bound keeps stoi within int. If /dev cannot be
  // listed, the result is empty.
  std::vector<std::string> DevicePaths() override {
    std::vector<int> numbers;
    if (DIR* dir = ::opendir("/dev")) {
      while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() > 2 && name.rfind("sr", 0) == 0 &&
            std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
            name.size() < 8)
          numbers.push_back(std::stoi(name.substr(2)));
      }
      ::closedir(dir);
    }
    // readdir gives no useful order, and sorting numbers rather than names puts sr2 before sr10.
    std::sort(numbers.begin(), numbers.end());
    std::vector<std::string> paths;
    for (int n : numbers) paths.push_back("/dev/sr" + std::to_string(n));
    return paths;
  }
  int Open(const std::string& path, int flags) override {
    // O_CLOEXEC keeps the descriptor out of programs this process starts.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    return fd >= 0 ? fd : -errno;
  }
  void Close(int fd) override { ::close(fd); }
  int SgIo(int fd, sg_io_hdr_t& request) override { return ::ioctl(fd, SG_IO, &request) == 0 ? 0 : -errno; }
  int GetAddress(int fd, ScsiAddress& address) override {
    struct {
      int idLun;
      int hostUniqueId;
    } id{};
    if (::ioctl(fd, SCSI_IOCTL_GET_IDLUN, &id) != 0) return -errno;
    // One byte per field: 0x02010003 gives target 3, lun 0, channel 1 and host 2.
    address.target = id.idLun & 0xFF;
    address.lun = (id.idLun >> 8) & 0xFF;
    address.channel = (id.idLun >> 16) & 0xFF;
    int host = 0;
    // The packed word has room for only the low byte of the host number, so the full number is
    // asked for first and the byte is the fallback.
    address.host = ::ioctl(fd, SCSI_IOCTL_GET_BUS_NUMBER, &host) == 0 ? host : (id.idLun >> 24) & 0xFF;
    return 0;
  }
};

}  // namespace

std::shared_ptr<SgIoSystem> LinuxSgIoSystem() { return std::make_shared<LinuxSgIo>(); }

SgDriveChannel::SgDriveChannel(std::shared_ptr<SgIoSystem> system, std::string path)
    : system_(std::move(system)), path_(std::move(path)) {}

SgDriveChannel::~SgDriveChannel() { Close(); }

void SgDriveChannel::Close() {
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) system_->Close(fd_);
  fd_ = -1;
}

int SgDriveChannel::Descriptor(int& error) {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) {
    fd_ = system_->Open(path_, O_RDWR | O_NONBLOCK);
    // Any failure to open read-write leads to the read-only attempt, and the errno reported is
    // then that of the second one.
    if (fd_ < 0) fd_ = system_->Open(path_, O_RDONLY | O_NONBLOCK);
    if (fd_ < 0) {
      // fd_ briefly holds -errno, for example -13; the caller gets 13 and fd_ returns to -1, so
      // the next call tries to open again.
      error = -fd_;
      fd_ = -1;
      return -1;
    }
  }
  return fd_;
}

int SgDriveChannel::Execute(PassThroughCommand& command) {
  int error = 0;
  const int fd = Descriptor(error);
  if (fd < 0) return error;
  sg_io_hdr_t h{};
  h.interface_id = 'S';
  // A zero length overrides the direction, so no transfer is announced without data.
  h.dxfer_direction = command.length == 0                           ? SG_DXFER_NONE
                      : command.direction == Direction::kIn          ? SG_DXFER_FROM_DEV
                      : command.direction == Direction::kOut         ? SG_DXFER_TO_DEV
                                                                     : SG_DXFER_NONE;
  h.cmd_len = command.cdbLength;
  h.cmdp = const_cast<uint8_t*>(command.cdb);
  h.dxfer_len = h.dxfer_direction == SG_DXFER_NONE ? 0 : command.length;
  h.dxferp = h.dxfer_len ? command.data : nullptr;
  h.mx_sb_len = sizeof command.sense;
  h.sbp = command.sense;
  h.timeout = command.timeoutMs;
  // On this path the reply fields stay as the caller set them.
  if (const int r = system_->SgIo(fd, h); r != 0) return -r;
  command.scsiStatus = h.status;
  command.hostStatus = h.host_status;
  command.senseLength = std::min<uint8_t>(h.sb_len_wr, sizeof command.sense);
  // The ioctl can succeed although the command failed, so target, host, driver and the summary
  // bits must all agree.
  command.good = h.status == 0 && h.host_status == 0 && h.driver_status == 0 &&
                 (h.info & SG_INFO_OK_MASK) == SG_INFO_OK;
  return 0;
}

int SgDriveChannel::Address(ScsiAddress& address) {
  int error = 0;
  const int fd = Descriptor(error);
  if (fd < 0) return error;
  const int r = system_->GetAddress(fd, address);
  return r == 0 ? 0 : -r;
}

int VirtualDriveChannel::Execute(PassThroughCommand& command) {
  using vdrive::DataDirection;
  const DataDirection dir = command.direction == Direction::kIn    ? DataDirection::kIn
                            : command.direction == Direction::kOut ? DataDirection::kOut
                                                                   : DataDirection::kNone;
  const auto reply = drive_->Execute({command.cdb, command.cdbLength}, dir, {command.data, command.length});
  command.scsiStatus = reply.status;
  // There is no host adapter to fail here, so a refusal shows only in the status and sense data.
  command.hostStatus = 0;
  command.senseLength = static_cast<uint8_t>(std::min(reply.sense.size(), sizeof command.sense));
  std::copy_n(reply.sense.begin(), command.senseLength, command.sense);
  command.good = reply.status == vdrive::kStatusGood;
  return 0;
}

int VirtualDriveChannel::Address(ScsiAddress& address) {
  address = {};
  return 0;
}

}  // namespace quaverly::cd
