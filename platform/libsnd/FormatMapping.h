#pragma once
#include <cstdint>
#include <optional>

namespace quaverly::libsnd {

// This interface's format value (plus bits per sample for linear PCM) as
// libsndfile's, or nothing for a pair the interface does not name.
std::optional<int> ToSndfileFormat(uint32_t format, uint32_t bitsPerSample);

// libsndfile's format value as this interface's; a container or encoding
// it does not name becomes 0 in that part.
uint32_t FromSndfileFormat(int sndfileFormat);

// Bits per sample of a libsndfile subtype (0 when it has no fixed width).
uint32_t BitsPerSample(int sndfileFormat);

}  // namespace quaverly::libsnd
