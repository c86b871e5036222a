// Q sub-channel frames as a drive answers them, 16 bytes each: a frame that
// decodes must encode and decode again to the same fields.
#include <cstdint>
#include <cstdlib>

#include "virtual_drive/SubChannel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quaverly::subq;
  for (size_t at = 0; at + kFrameBytes <= size; at += kFrameBytes) {
    const auto q = DecodeQ(std::span<const uint8_t, kFrameBytes>(data + at, kFrameBytes));
    if (!q) continue;
    const auto again = DecodeQ(EncodeQ(*q));
    if (!again || again->mode != q->mode || again->control != q->control || again->track != q->track ||
        again->index != q->index || again->relative != q->relative || again->absolute != q->absolute ||
        again->text != q->text || again->absoluteFrame != q->absoluteFrame)
      std::abort();
  }
  return 0;
}
