#include "tags/VorbisModule.h"

namespace quaverly {

ResultOf<std::unique_ptr<VorbisModule>> VorbisModule::Open(const std::filesystem::path& programDir) {
  auto vorbis = std::make_unique<VorbisModule>();
  vorbis->module = SharedModule(programDir / "Vorbis.so");
  if (!vorbis->module.loaded()) return Result::Error("Error loading Vorbis.DLL");
  const SharedModule& m = vorbis->module;
  vorbis->encOpen = m.Function<VB_ENC_OPEN>("vbEncOpen");
  vorbis->encWrite = m.Function<VB_ENC_WRITE>("vbEncWrite");
  vorbis->encClose = m.Function<VB_ENC_CLOSE>("vbEncClose");
  vorbis->version = m.Function<VB_VERSION>("vbVersion");
  vorbis->decOpen = m.Function<VB_DEC_OPEN>("vbDecOpen");
  vorbis->decRead = m.Function<VB_DEC_READ>("vbDecRead");
  vorbis->decClose = m.Function<VB_DEC_CLOSE>("vbDecClose");
  if (!vorbis->decOpen || !vorbis->decRead || !vorbis->decClose || !vorbis->encOpen || !vorbis->encWrite ||
      !vorbis->encClose || !vorbis->version)
    return Result::Error("Unable to get Vorbis interfaces");
  vorbis->version(&vorbis->versionRecord);
  return vorbis;
}

std::unique_ptr<VorbisModule> VorbisModule::Load(const std::filesystem::path& programDir) {
  ResultOf<std::unique_ptr<VorbisModule>> vorbis = Open(programDir);
  return vorbis ? std::move(vorbis).value() : nullptr;
}

}  // namespace quaverly
