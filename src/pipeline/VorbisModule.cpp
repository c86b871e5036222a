#include "pipeline/VorbisModule.h"

#include "pipeline/FileConverter.h"

namespace quaverly {

bool LoadVorbisModule(CFileConverter& converter) {
  if (!converter.vorbis) converter.vorbis = VorbisModule::Load(converter.programDir);
  return converter.vorbis != nullptr;
}

}  // namespace quaverly
