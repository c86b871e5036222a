#pragma once
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cd/AspiTypes.h"
#include "cd/PassThrough.h"

namespace quaverly::cd {

// The two ASPI entry points answered over Linux SG_IO: each /dev/sr* device
// (and the virtual drive, when configured) is one slot with an address of
// adapter, target and LUN. Requests complete synchronously; INQUIRY is
// answered from the data cached when the slot was probed; a command that
// meets a media change is retried once after the slot is probed again.
class SgAspiEmulation : public IAspiTransport {
 public:
  // Probes every slot; `channels` are the devices in slot order.
  explicit SgAspiEmulation(std::vector<std::unique_ptr<DriveChannel>> channels);

  // Number of slots in use.
  int ProbeCount() const;

  uint32_t GetASPI32SupportInfo() override;
  uint32_t SendASPI32Command(SrbHeader* request) override;

  // The slot's device ("/dev/sr0", "virtual"), empty for an unknown address.
  std::string DeviceAt(uint8_t adapter, uint8_t target, uint8_t lun) const;

 private:
  struct Slot {
    std::unique_ptr<DriveChannel> channel;
    ScsiAddress system;  // the kernel's address, mapped onto the adapter numbers below
    uint8_t adapter = 0, target = 0, lun = 0;
    bool inUse = false;
    std::array<uint8_t, 36> inquiry{};
  };

  bool ProbeSlot(Slot& slot);
  int NumAdapters() const;
  std::optional<std::size_t> DeviceIndex(uint8_t adapter, uint8_t target, uint8_t lun) const;
  uint8_t HostAdapterInquiry(SrbHaInquiry& request) const;
  uint8_t GetDeviceType(SrbGetDeviceType& request) const;
  uint8_t ExecScsiCommand(SrbExecScsiCmd& request, bool retried);

  std::vector<Slot> slots_;
  mutable std::mutex probeMutex_;
};

}  // namespace quaverly::cd
