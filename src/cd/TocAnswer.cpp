/*
 * Turns the raw bytes of a READ TOC answer into a DriveToc. The entry count is settled first from
 * the header, the buffer and the table's capacity; then each descriptor is checked before it is
 * copied, and a single bad start sector rejects the whole answer.
 */
#include "cd/TocAnswer.h"

#include <algorithm>
#include <cstdio>

namespace quaverly::cd {
namespace {

// Addresses run from the 2-second pregap before the program area to the
// last position of the MSF scale, 99:59:74.
constexpr int32_t kFirstAddress = -150;
// This comes to 449849: position 449999 on the MSF scale less the 150 of the pregap.
constexpr int32_t kLastAddress = 99 * 4500 + 59 * 75 + 74 - 150;
constexpr std::size_t kHeaderBytes = 4;
constexpr std::size_t kDescriptorBytes = 8;

}  // namespace

ResultOf<DriveToc> ParseTocAnswer(std::span<const uint8_t> answer) {
  if (answer.size() < kHeaderBytes) return Result::Error("the table of contents answer is too short");
  const int dataLength = (answer[0] << 8) | answer[1];
  // The length also counts the two header bytes after it, so 18 means 16 bytes, or two
  // descriptors.
  const int described = (dataLength - 2) / static_cast<int>(kDescriptorBytes);
  const int fits = static_cast<int>((answer.size() - kHeaderBytes) / kDescriptorBytes);
  const int count = std::min({described, fits, kMaxTocEntries});
  if (count < 2) return Result::Error("the table of contents lists no track");
  DriveToc toc;
  for (int i = 0; i < count; ++i) {
    const uint8_t* d = answer.data() + kHeaderBytes + static_cast<std::size_t>(i) * kDescriptorBytes;
    // The cast keeps pregap addresses: 0xFFFFFF6A becomes -150, the lowest start accepted.
    const auto start =
        static_cast<int32_t>((uint32_t{d[4]} << 24) | (uint32_t{d[5]} << 16) | (uint32_t{d[6]} << 8) | d[7]);
    if (start < kFirstAddress || start > kLastAddress) {
      char text[96];
      std::snprintf(text, sizeof text, "the table of contents gives entry %d the impossible start sector %d", i,
                    static_cast<int>(start));
      return Result::Error(text);
    }
    toc.flags[i] = d[1];
    toc.track[i] = d[2];
    toc.start[i] = start;
  }
  toc.count = count;
  return toc;
}

}  // namespace quaverly::cd
