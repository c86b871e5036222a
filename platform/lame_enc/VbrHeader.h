#pragma once
#include <cstdint>
#include <vector>

#include "lame_enc_api.h"

namespace quaverly::lame_enc {

// Writes the encoder's final Info/LAME frame over the frame it reserved at
// the start of `fileName` (after an ID3v2 tag, if one was put in front).
BE_ERR WriteTagFrame(const char* fileName, const std::vector<uint8_t>& frame);

}  // namespace quaverly::lame_enc
