#pragma once
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "common/LogSink.h"
#include "tags/MediaFileInfo.h"

namespace quaverly {

struct VorbisModule;

// Reads MediaFileInfo records: format values of WAV through libsndfile, of
// WMA and MP3 through the Windows Media metadata editor, of Ogg through the
// Vorbis module of `programDir`, of the other formats TagLib knows through
// TagLib; the tags of every format through the one tag mapping
// (TagMapping.h). Safe to use from several threads at once: the
// module is loaded under a lock on first need and never changes after.
class MediaInfoReader {
 public:
  // `log` takes the notices of files that cannot be read, each with the
  // stream the documents name (none are shown by default).
  explicit MediaInfoReader(std::filesystem::path programDir, ILogSink& log = SilentLog());
  ~MediaInfoReader();
  MediaInfoReader(const MediaInfoReader&) = delete;
  MediaInfoReader& operator=(const MediaInfoReader&) = delete;

  // Format values and tags; what cannot be read stays empty or zero.
  void Read(const std::string& path, MediaFileInfo& info) const;
  // The tag editor's reading: the type as written and the tags, for any
  // kind of file the editor opens; nothing of a protected file.
  void ReadEditorTags(const std::string& path, MediaFileInfo& info) const;

 private:
  void ReadWindowsMedia(const std::string& path, MediaFileInfo& info) const;
  void ReadOgg(const std::string& path, MediaFileInfo& info) const;
  // Duration and bit rate from the metadata editor; with `withAudioFormat`
  // channels, rate and bits too.
  void ReadFormat(const std::string& path, MediaFileInfo& info, bool withAudioFormat) const;
  const VorbisModule* Vorbis() const;

  std::filesystem::path programDir_;
  ILogSink* log_;
  mutable std::mutex loadMutex_;
  mutable std::shared_ptr<const VorbisModule> vorbis_;
};

}  // namespace quaverly
