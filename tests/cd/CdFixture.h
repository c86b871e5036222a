#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "cd/CdLayer.h"
#include "cd/PassThrough.h"
#include "common/DebugLog.h"
#include "mkdisc/DiscWriter.h"
#include "support/TempDir.h"
#include "virtual_drive/VirtualDrive.h"

namespace quaverly::cd::test {

using quaverly::test::TempDir;

// The pass-through's system calls answered by virtual drives, one per
// device path, so that the SG_IO path runs without hardware.
class FakeSgIo : public SgIoSystem {
 public:
  std::vector<std::shared_ptr<vdrive::VirtualDrive>> drives;
  // Runs before a command reaches its drive; a value ends the call with
  // that ioctl result (0 with the reply the hook wrote, or -errno).
  std::function<std::optional<int>(std::size_t device, sg_io_hdr_t&)> hook;
  int opens = 0;
  std::vector<int> openFlags;

  std::vector<std::string> DevicePaths() override;
  int Open(const std::string& path, int flags) override;
  void Close(int) override {}
  int SgIo(int fd, sg_io_hdr_t& request) override;
  int GetAddress(int fd, ScsiAddress& address) override;
};

// What the application holds around the CD layer: the layer the CR_
// functions act on, and the debug log off (as its settings would say).
struct TestCdLayer {
  DebugLogSwitch debugLog{false};
  CdLayer layer;
};

// A READ TOC answer with the given (flags, track, start) descriptors; its
// length field says `dataLength` when given.
std::vector<uint8_t> TocAnswer(const std::vector<std::tuple<uint8_t, uint8_t, int32_t>>& entries,
                               int dataLength = -1);
// Ends a FakeSgIo hook's call with `answer` as the command's data, good status.
std::optional<int> Answer(sg_io_hdr_t& h, const std::vector<uint8_t>& answer);

// A disc image in `dir` and a virtual drive over it.
std::filesystem::path MakeDisc(const TempDir& dir, const mkdisc::DiscLayout& layout, const std::string& name = "disc");
std::shared_ptr<vdrive::VirtualDrive> MakeDrive(const std::filesystem::path& cue, vdrive::DriveFaults faults = {});

}  // namespace quaverly::cd::test
