#pragma once
#include "common/SharedModule.h"

namespace quaverly {

// lame_enc.so, loaded on first use by a CFileConverter and unloaded with it.
struct LameModule {
  SharedModule module;
};

}  // namespace quaverly
