#include "pipeline/VorbisModule.h"

#include "pipeline/FileConverter.h"

namespace quaverly {

Result LoadVorbisModule(CFileConverter& converter) {
  if (converter.vorbis) return Result::Ok();
  ResultOf<std::unique_ptr<VorbisModule>> vorbis = VorbisModule::Open(converter.programDir);
  if (!vorbis) return vorbis.status();
  converter.vorbis = std::move(vorbis).value();
  return Result::Ok();
}

}  // namespace quaverly
