#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cddb/CddbSettings.h"
#include "common/DebugLog.h"
#include "common/Result.h"

namespace quaverly {
class GenreTable;
}
namespace quaverly::cd {
class CDInfo;
}

namespace quaverly::cddb {

// Where SearchEntry found a disc.
struct StoreHit {
  std::filesystem::path file;
  std::string category;
  int64_t offset = -1;  // of the entry's first line in the file
};

// The local store of xmcd entries below one folder, in one of two layouts:
// type 1 keeps a file per disc (category/discid), type 0 range files
// (category/XXTOYY) holding many entries, each after a "#FILENAME=" line.
class LocalStore {
 public:
  // A store file larger than this is not read.
  static constexpr std::uintmax_t kMaxStoreFile = 64u << 20;

  LocalStore(std::filesystem::path folder, int layout, ModuleLog log = {});
  explicit LocalStore(const CddbSettings& settings);

  std::optional<StoreHit> SearchEntry(const cd::CDInfo& disc) const;
  // Offset of the disc's entry in `file`, or -1.
  int64_t SearchEntryInFiles(const std::filesystem::path& file, const cd::CDInfo& disc) const;
  // Checks the entry that starts at `pos` of `text` against the disc's
  // offsets and length; leaves `pos` where the check stopped.
  bool CheckFrameOffsets(std::string_view text, std::size_t& pos, const cd::CDInfo& disc) const;
  // The file an entry of this disc in `category` goes to.
  std::filesystem::path GenerateFileName(const std::string& category, const cd::CDInfo& disc) const;

  // Takes the entry at `offset` out of `file` (layout 1: the file goes).
  Result RemoveEntry(const std::filesystem::path& file, int64_t offset) const;
  // Adds an entry text to `file` (after "#FILENAME=" with `append`), or
  // creates the file with it.
  Result WriteEntry(const std::filesystem::path& file, std::string_view entry, uint32_t discId, bool append) const;
  // Stores the disc under its category ("misc" when it has none): an entry
  // that is there already is replaced. The file changes in one step.
  Result StoreDisc(const cd::CDInfo& disc, const GenreTable& genres) const;

  // The entry text of a hit, without its "#FILENAME=" line, as UTF-8.
  ResultOf<std::string> ReadEntry(const StoreHit& hit) const;
  // Finds the disc and fills its texts and category; false when unknown.
  bool FillDisc(cd::CDInfo& disc, GenreTable& genres) const;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  bool InRange(const std::string& fileName, const std::string& discHex) const;
  // The range files of a category folder that hold the disc's first two
  // digits, by name.
  std::vector<std::filesystem::path> RangeFiles(const std::filesystem::path& categoryFolder,
                                                const std::string& discHex) const;

  std::filesystem::path folder_;
  int layout_;
  ModuleLog log_;
};

// The text the store and the CD player file are written with.
std::string SubmittedVia();

}  // namespace quaverly::cddb
