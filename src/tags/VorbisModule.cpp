/*
 * Loads the Vorbis library and hands out shared ownership of it. Open looks the path up in a
 * mutex-guarded map of weak references and calls LoadNow only when no holder is left; Load wraps
 * it for callers that need no error text. The record is filled completely before it is shared as
 * const.
 */
#include "tags/VorbisModule.h"

#include <map>
#include <mutex>

namespace quaverly {
namespace {

ResultOf<std::shared_ptr<const VorbisModule>> LoadNow(const std::filesystem::path& file) {
  auto vorbis = std::make_shared<VorbisModule>();
  vorbis->module = SharedModule(file);
  if (!vorbis->module.loaded()) return Result::Error("Error loading Vorbis.DLL");
  const SharedModule& m = vorbis->module;
  vorbis->encOpen = m.Function<VB_ENC_OPEN>("vbEncOpen");
  vorbis->encWrite = m.Function<VB_ENC_WRITE>("vbEncWrite");
  vorbis->encClose = m.Function<VB_ENC_CLOSE>("vbEncClose");
  vorbis->version = m.Function<VB_VERSION>("vbVersion");
  vorbis->decOpen = m.Function<VB_DEC_OPEN>("vbDecOpen");
  vorbis->decRead = m.Function<VB_DEC_READ>("vbDecRead");
  vorbis->decClose = m.Function<VB_DEC_CLOSE>("vbDecClose");
  // All or nothing: holders can call any entry point without a null check, and the version call
  // below needs its own.
  if (!vorbis->decOpen || !vorbis->decRead || !vorbis->decClose || !vorbis->encOpen || !vorbis->encWrite ||
      !vorbis->encClose || !vorbis->version)
    return Result::Error("Unable to get Vorbis interfaces");
  vorbis->version(&vorbis->versionRecord);
  return std::shared_ptr<const VorbisModule>(std::move(vorbis));
}

}  // namespace

ResultOf<std::shared_ptr<const VorbisModule>> VorbisModule::Open(const std::filesystem::path& programDir) {
  // Process-wide like the loaded library itself: holders in any thread share
  // the one module; only weak references are kept here.
  static std::mutex mutex;
  static std::map<std::filesystem::path, std::weak_ptr<const VorbisModule>> loaded;
  std::error_code ec;
  // The canonical path makes different spellings of one directory share a map key; if it cannot be
  // resolved, the plain path serves.
  std::filesystem::path file = std::filesystem::weakly_canonical(programDir / "Vorbis.so", ec);
  if (ec) file = programDir / "Vorbis.so";
  // Held through LoadNow, so two threads asking at once cannot both load the file.
  std::lock_guard lock(mutex);
  // A first request inserts an empty reference, which locks to null just like an expired one.
  if (std::shared_ptr<const VorbisModule> held = loaded[file].lock()) return held;
  ResultOf<std::shared_ptr<const VorbisModule>> vorbis = LoadNow(file);
  if (vorbis) loaded[file] = vorbis.value();
  return vorbis;
}

std::shared_ptr<const VorbisModule> VorbisModule::Load(const std::filesystem::path& programDir) {
  ResultOf<std::shared_ptr<const VorbisModule>> vorbis = Open(programDir);
  return vorbis ? std::move(vorbis).value() : nullptr;
}

}  // namespace quaverly
