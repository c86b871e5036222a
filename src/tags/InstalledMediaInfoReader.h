#pragma once
#include <filesystem>

#include "tags/MediaInfoReader.h"

namespace quaverly {

// The reader behind ReadMediaFileInfo and ReadEditorTags, which take none:
// the application owns one over its program folder, and while it lives the
// codec modules its readings load stay loaded.
class InstalledMediaInfoReader {
 public:
  explicit InstalledMediaInfoReader(std::filesystem::path programDir);
  ~InstalledMediaInfoReader();
  InstalledMediaInfoReader(const InstalledMediaInfoReader&) = delete;
  InstalledMediaInfoReader& operator=(const InstalledMediaInfoReader&) = delete;

  const MediaInfoReader& reader() const { return reader_; }

 private:
  MediaInfoReader reader_;
};

// The newest living installed reader, or nullptr.
const MediaInfoReader* CurrentMediaInfoReader();

}  // namespace quaverly
