/*
 * Runs one Ogg decoding through the function pointers of a Vorbis module, sharing one decoder
 * record across open, read and close.
 */
#include "tags/OggDecoder.h"

#include <algorithm>

#include "tags/VorbisModule.h"

namespace quaverly {

OggDecoder::~OggDecoder() {
  if (open_) module_.decClose(&record_);
}

bool OggDecoder::Open(const std::string& path) {
  // A failed open leaves `open_` false, so the destructor makes no close call.
  if (module_.decOpen(&record_, &comments_, path.c_str()) != 0) return false;
  open_ = true;
  return true;
}

bool OggDecoder::Read(uint8_t* buffer, uint32_t* bytes) {
  *bytes = 0;
  if (module_.decRead(&record_, buffer, bytes) != 0) return false;
  *bytes = std::min(*bytes, record_.dwBufferSize);
  return true;
}

double OggDecoder::ExactPercent() const {
  const double total = record_.dwTotalMs;
  return total == 0 ? -1.0 : record_.dwPositionMs * 100.0 / total;
}

int OggDecoder::Percent() const { return static_cast<int>(ExactPercent()); }

bool OggDecoder::Close() {
  // Cleared before the close, so the destructor does not close again even when decClose fails.
  open_ = false;
  comments_ = nullptr;
  return module_.decClose(&record_) == 0;
}

}  // namespace quaverly
