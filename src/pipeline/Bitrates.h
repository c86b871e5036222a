#pragma once
#include <array>
#include <cstdint>

namespace quaverly {

// The fourteen entries of every bit-rate list, kbit/s.
inline constexpr std::array<uint32_t, 14> kBitrateList = {32, 40, 48, 56, 64, 80, 96, 112,
                                                          128, 160, 192, 224, 256, 320};

// kbit/s of a bit-rate index; anything outside 0..13 gives 128.
constexpr uint32_t BitrateFromIndex(int index) {
  return index >= 0 && index < static_cast<int>(kBitrateList.size()) ? kBitrateList[static_cast<std::size_t>(index)]
                                                                     : 128;
}

}  // namespace quaverly
