#include "tags/VorbisModule.h"

#include <cstdio>

namespace quaverly {

std::unique_ptr<VorbisModule> VorbisModule::Load(const std::filesystem::path& programDir) {
  auto vorbis = std::make_unique<VorbisModule>();
  vorbis->module = SharedModule(programDir / "Vorbis.so");
  if (!vorbis->module.loaded()) return nullptr;
  const SharedModule& m = vorbis->module;
  vorbis->encOpen = m.Function<VB_ENC_OPEN>("vbEncOpen");
  vorbis->encWrite = m.Function<VB_ENC_WRITE>("vbEncWrite");
  vorbis->encClose = m.Function<VB_ENC_CLOSE>("vbEncClose");
  vorbis->version = m.Function<VB_VERSION>("vbVersion");
  vorbis->decOpen = m.Function<VB_DEC_OPEN>("vbDecOpen");
  vorbis->decRead = m.Function<VB_DEC_READ>("vbDecRead");
  vorbis->decClose = m.Function<VB_DEC_CLOSE>("vbDecClose");
  if (!vorbis->decOpen || !vorbis->decRead || !vorbis->decClose) {
    std::fputs("Unable to get Vorbis interfaces", stdout);
    std::fflush(stdout);
    return nullptr;
  }
  if (!vorbis->encOpen || !vorbis->encWrite || !vorbis->encClose || !vorbis->version) return nullptr;
  vorbis->version(&vorbis->versionRecord);
  return vorbis;
}

}  // namespace quaverly
