// Fixed-size integers in byte buffers, whatever the host's byte order.
#pragma once
#include <cstdint>

namespace quaverly {

// The little-endian 32-bit value at p[0..3].
constexpr uint32_t LoadLe32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace quaverly
