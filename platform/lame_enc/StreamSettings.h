// How a configuration record becomes libmp3lame settings. Combinations no
// MP3 stream can carry are mended here, and said on the debug log.
#pragma once
#include <lame/lame.h>

#include "lame_enc_api.h"

namespace quaverly::lame_enc {

// Applies `config` to a fresh encoder (before lame_init_params). Returns
// BE_ERR_SUCCESSFUL or the code of the first unusable field; `channels`
// receives the input channel count the stream expects.
BE_ERR ApplyConfig(const LameConfig& config, lame_t gfp, int& channels);

// MPEG version of an output rate: 1 MPEG-1, 0 MPEG-2, 2 MPEG-2.5, -1 none.
int MpegVersionOfRate(int rate);

// The nearest bit rate that the MPEG version's layer III table holds.
int NearestBitrate(int mpegVersion, int kbps);

}  // namespace quaverly::lame_enc
