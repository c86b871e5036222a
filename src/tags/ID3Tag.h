#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/DebugLog.h"
#include "common/Result.h"

namespace quaverly {

// The ID3 tags of one MP3 file as the rip job writes them: a flat record,
// loaded from and saved to the file's ID3v1 and/or ID3v2 tag.
class CID3Tag {
 public:
  // `settingsFile` holds the "DebugID3" switch.
  explicit CID3Tag(std::filesystem::path path = {}, const std::filesystem::path& settingsFile = {});

  // Clears the record: texts empty, numbers and flags 0.
  void Init();
  // Whether the file opens for update ("r+b").
  bool OpenFile();
  bool CheckFile(const std::filesystem::path& path);

  // Fills the record from the file. Fails with "读取 ID3V2 标签时出现错误".
  Result LoadTag();
  // Writes the record as ID3v1 and/or ID3v2 (by the two flags); empty texts
  // keep what the file has; an ID3v2 tag that is not chosen is stripped.
  Result SaveTag_v2();

  // Copies the source's tags onto the target, with exactly the tag kinds the
  // source has; a source without tags copies nothing.
  static Result CopyTags(const std::filesystem::path& source, const std::filesystem::path& target);

  std::string title;
  std::string artist;
  std::string album;
  std::string year;
  std::string comment;
  std::string encodedBy;
  std::filesystem::path path;
  std::string genre;
  uint8_t trackNumber = 0;
  uint8_t trackCount = 0;
  bool writeId3v2 = false;
  bool writeId3v1 = false;

 private:
  ModuleLog log_;
};

// Genre text of a missing "TCON" frame, spelled as the files of earlier
// versions have it.
inline constexpr const char* kUnknownGenreText = "Unkown";

// An empty ID3v2.3 tag of `size` bytes: the 10-byte header with the size
// n - 10 as a synchronisation-safe integer, then zero padding. Empty for
// sizes of 10 or less.
std::vector<uint8_t> EmptyId3v2Tag(std::size_t size);

struct FileCloser {
  void operator()(std::FILE* file) const;
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// Creates the new file `path` (never an existing one) with an empty ID3v2
// tag of `size` bytes, written in one write; the stream is left after it.
ResultOf<UniqueFile> CreateWithEmptyTag(const std::filesystem::path& path, std::size_t size);

}  // namespace quaverly
