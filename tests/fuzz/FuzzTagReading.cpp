// Tag reading through our code: the media list's reader (metadata editor
// attributes for MP3 and WMA, the Vorbis module's comments for Ogg) and the
// tag editor's reading. QUAVERLY_FUZZ_EXTENSION picks the kind of file.
#include <cstdint>

#include "FuzzSupport.h"
#include "common/AppPaths.h"
#include "tags/MediaInfoReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quaverly;
  const std::string path = fuzz::WriteInput("input." QUAVERLY_FUZZ_EXTENSION, data, size).string();
  static const MediaInfoReader reader(ExecutableDir());
  MediaFileInfo record;
  reader.Read(path, record);
  reader.ReadEditorTags(path, record);
  return 0;
}
