#pragma once
#include "common/SharedModule.h"
#include "lame_enc_api.h"

namespace quaverly {

// lame_enc.so, loaded on first use by a CFileConverter and unloaded with it.
// Present only when all six entry points were found.
struct LameModule {
  SharedModule module;
  BEINITSTREAM initStream = nullptr;
  BEENCODECHUNK encodeChunk = nullptr;
  BEDEINITSTREAM deinitStream = nullptr;
  BECLOSESTREAM closeStream = nullptr;
  BEVERSION version = nullptr;
  BEWRITEVBRHEADER writeVbrHeader = nullptr;
  LameVersion versionInfo{};
};

}  // namespace quaverly
