// A drive's READ TOC answer through the CD layer: CR_ReadToc over a pass-
// through whose one drive answers with the input, then the disc model.
#include <cstdint>
#include <cstring>
#include <vector>

#include "cd/CDInfo.h"
#include "cd/CdLayer.h"
#include "cd/PassThrough.h"

namespace {

std::vector<uint8_t> gAnswer;

class AnsweringDrive : public quaverly::cd::SgIoSystem {
 public:
  std::vector<std::string> DevicePaths() override { return {"/dev/sr0"}; }
  int Open(const std::string&, int) override { return 3; }
  void Close(int) override {}
  int GetAddress(int, quaverly::cd::ScsiAddress& address) override {
    address = {};
    return 0;
  }
  int SgIo(int, sg_io_hdr_t& h) override {
    auto* out = static_cast<uint8_t*>(h.dxferp);
    const std::size_t room = out ? h.dxfer_len : 0;
    if (h.cmdp[0] == 0x12 && room >= 36) {
      std::memset(out, ' ', 36);
      out[0] = 0x05;  // CD drive
      std::memcpy(out + 8, "FUZZ    TOC", 11);
    } else if (h.cmdp[0] == 0x43) {
      if (!gAnswer.empty()) std::memcpy(out, gAnswer.data(), std::min(room, gAnswer.size()));
    }
    h.status = 0;
    h.host_status = 0;
    h.driver_status = 0;
    h.info = SG_INFO_OK;
    return 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quaverly::cd;
  static const std::filesystem::path ini = "/nonexistent/Brondel.ini";
  static CdLayer layer;  // lives for the whole run, like the program's
  static const bool ready = CR_Init(ini, {std::make_shared<AnsweringDrive>()}) == 0;
  if (!ready) __builtin_trap();
  gAnswer.assign(data, data + size);
  CDInfo info(ini);
  if (!info.ReadToc()) return 0;
  info.ReadCDInfo();
  for (int t = 0; t <= 100; ++t) {
    (void)info.IsAudioTrack(t);
    (void)info.GetTrackSize(t);
    (void)info.GetTrackDuration(t);
  }
  (void)info.GetTrackDuration(0xAA);
  return 0;
}
