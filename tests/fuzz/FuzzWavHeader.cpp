// WAV files as the conversion routines read them (libsndfile through
// SndFileReader) and as the media list reads their format values.
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "common/AppPaths.h"
#include "pipeline/SndFile.h"
#include "tags/MediaInfoReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quaverly;
  const std::string path = fuzz::WriteInput("input.wav", data, size).string();
  {
    SndFileReader reader(path);
    if (reader.ok()) {
      std::vector<int16_t> items(4096);
      // A header may announce far more than the file holds; stop early either way.
      for (int block = 0; block < 64 && reader.ReadItems(items.data(), static_cast<int64_t>(items.size())) > 0;)
        ++block;
      (void)reader.Close();
    }
  }
  static const MediaInfoReader info(ExecutableDir());
  MediaFileInfo record;
  info.Read(path, record);
  return 0;
}
