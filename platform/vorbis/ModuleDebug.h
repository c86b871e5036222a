#pragma once
#include "common/DebugLog.h"

namespace quaverly::vorbismodule {

// The module's debug switch ("DebugEncoder" of Brondel.ini), looked up next
// to the module itself; read whenever a stream object is built.
ModuleLog OpenModuleLog();

}  // namespace quaverly::vorbismodule
