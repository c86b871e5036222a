#pragma once
#include "common/SharedModule.h"

namespace quaverly {

// Vorbis.so, loaded on first use by a CFileConverter and unloaded with it.
struct VorbisModule {
  SharedModule module;
};

}  // namespace quaverly
