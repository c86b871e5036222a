#include "ModuleDebug.h"

#include <dlfcn.h>

#include "common/AppPaths.h"

namespace quaverly::vorbismodule {

ModuleLog OpenModuleLog() {
  AppPaths paths = AppPaths::FromEnvironment();
  // The program folder is where this module was loaded from, which is not
  // always the running executable's folder (tests run from elsewhere).
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&OpenModuleLog), &info) && info.dli_fname)
    paths.programDir = std::filesystem::path(info.dli_fname).parent_path();
  return ModuleLog(paths.BrondelIni(), "DebugEncoder");
}

}  // namespace quaverly::vorbismodule
