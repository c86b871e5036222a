// The drive offset table as the server sends it or the cache holds it.
#include <cstdint>
#include <span>

#include "accuraterip/DriveOffsets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quaverly::accuraterip;
  const auto table = ParseDriveOffsets(std::span(data, size));
  if (table) (void)FindDriveOffset(*table, "ONDREL  VIRTUAL CD-ROM  ");
  return 0;
}
