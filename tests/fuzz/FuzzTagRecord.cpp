// The tag mapping's readers: Vorbis comments and pictures of FLAC and Opus
// files, WAV chunks (id3, LIST INFO), and MP3 tags read past bad frames.
// QUAVERLY_FUZZ_EXTENSION picks the kind of file.
#include <cstdint>

#include "FuzzSupport.h"
#include "tags/LenientId3v2.h"
#include "tags/TagMapping.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quaverly;
  const std::string path = fuzz::WriteInput("input." QUAVERLY_FUZZ_EXTENSION, data, size).string();
  (void)ReadTagRecord(path);
  (void)ReadId3v2Leniently(TagLib::ByteVector(reinterpret_cast<const char*>(data), static_cast<unsigned>(size)));
  return 0;
}
