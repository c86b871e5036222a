/*
 * Gives a converter the Vorbis module held in its shared modules, opening it first if needed.
 */
#include "pipeline/VorbisModule.h"

#include "pipeline/FileConverter.h"

namespace quaverly {

Result LoadVorbisModule(CFileConverter& converter) {
  if (converter.vorbis) return Result::Ok();
  std::lock_guard lock(converter.modules->loading);
  // Looked at under the lock, so that converters starting together open it once.
  if (!converter.modules->vorbis) {
    ResultOf<std::unique_ptr<VorbisModule>> vorbis = VorbisModule::Open(converter.programDir);
    if (!vorbis) return vorbis.status();
    converter.modules->vorbis = std::move(vorbis).value();
  }
  converter.vorbis = converter.modules->vorbis;
  return Result::Ok();
}

}  // namespace quaverly
