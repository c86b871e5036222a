// The content-protection scan of ASF headers, in memory and from a file.
#include <cstdint>

#include "FuzzSupport.h"
#include "wmformat/ContentProtection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quaverly;
  (void)wm::AsfHeaderIsProtected(data, size);
  bool isProtected = false;
  (void)wm::WMIsContentProtected(fuzz::WriteInput("input.wma", data, size).string(), &isProtected);
  return 0;
}
