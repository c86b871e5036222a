#pragma once
#include "wmaudio/WmAudioApi.h"
#include "common/SharedModule.h"

namespace quaverly {

// WmAudSDK.so, loaded on first use by a CFileConverter and unloaded with it.
struct WmaModules {
  SharedModule module;
  WMAudioCreateWriterFn createWriter = nullptr;
};

}  // namespace quaverly
