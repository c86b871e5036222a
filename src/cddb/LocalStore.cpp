/*
 * Keeps disc entries in one folder per category, in one of two layouts. Layout 1 has a file per
 * disc, named by its identifier; layout 0 has files that cover a range of identifiers and hold
 * many entries, each led by a "#FILENAME=" line. A lookup goes from SearchEntry through the
 * candidate files to CheckFrameOffsets and yields a StoreHit, whose byte offset ReadEntry uses to
 * cut the entry out. Storing picks a file with GenerateFileName and rewrites it whole, so an
 * offset found earlier is good only until its file is next written.
 */
#include "cddb/LocalStore.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "cd/CDInfo.h"
#include "cddb/XmcdEntry.h"
#include "common/FileWrite.h"
#include "common/Text.h"
#include "tags/Genres.h"

namespace quaverly::cddb {
namespace fs = std::filesystem;
namespace {

// The line at `pos` without its "\n"; moves `pos` past it.
std::string_view NextLine(std::string_view text, std::size_t& pos) {
  const std::size_t nl = text.find('\n', pos);
  const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
  std::string_view line = text.substr(pos, end - pos);
  // A last line without a newline moves pos to the end of the text, which ends the callers' loops.
  pos = nl == std::string_view::npos ? text.size() : nl + 1;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The part of a line the search looks at, lower-cased.
std::string SearchLine(std::string_view line) { return AsciiLower(line.substr(0, kMaxEntryLine)); }

// Decimal number after a "#" and blanks ("#\t182"), or -1.
int64_t OffsetLineValue(std::string_view line) {
  std::size_t i = 0;
  if (i >= line.size() || line[i] != '#') return -1;
  ++i;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  int64_t n = 0;
  std::size_t digits = 0;
  // Twelve digits at most, so the value cannot overflow 64 bits; text after the digits is ignored.
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 12; ++i, ++digits) n = n * 10 + (line[i] - '0');
  return digits ? n : -1;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Setting this bit turns A to F into a to f, so both cases are accepted.
  c = static_cast<char>(c | 0x20);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

int HexByte(std::string_view two) {
  // The caller must pass at least two characters; "1a" gives 1 * 16 + 10 = 26.
  const int hi = HexValue(two[0]), lo = HexValue(two[1]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

ResultOf<std::string> ReadStoreFile(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) return Result::Error("cannot read " + file.string());
  if (size > LocalStore::kMaxStoreFile) return Result::Error("the store file " + file.string() + " is too large");
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  // Streaming an empty file sets the fail bit because nothing was copied, so a failure counts only
  // when the size is above 0.
  if (!(in && text << in.rdbuf()) && size > 0) return Result::Error("cannot read " + file.string());
  return text.str();
}

// End of the entry that starts at `offset`: the next line holding
// "#FILENAME", or the end of the text.
std::size_t EntryEnd(std::string_view text, std::size_t offset) {
  std::size_t pos = offset;
  // The first line is the entry's own "#FILENAME" line and must be skipped, or the entry would end
  // where it starts.
  NextLine(text, pos);
  while (pos < text.size()) {
    const std::size_t lineStart = pos;
    if (SearchLine(NextLine(text, pos)).find("#filename") != std::string::npos) return lineStart;
  }
  return text.size();
}

}  // namespace

std::string SubmittedVia() { return "Quaverly " QUAVERLY_VERSION; }

LocalStore::LocalStore(fs::path folder, int layout, ModuleLog log)
    : folder_(std::move(folder)), layout_(layout == 1 ? 1 : 0), log_(log) {}

LocalStore::LocalStore(const CddbSettings& settings)
    : LocalStore(settings.storePath, settings.localStoreType, ModuleLog(settings.iniFile, "DebugLocal")) {}

// Compares the comment lines of one entry with the disc: the track offsets in order, then the
// length in seconds. The caller has already read the entry's first line. On return pos is after
// the length line, at the next "#FILENAME" line or at the end of the text, so the caller's scan
// can go on from there.
bool LocalStore::CheckFrameOffsets(std::string_view text, std::size_t& pos, const cd::CDInfo& disc) const {
  QV_DEBUG(log_, "CheckFrameOffsets");
  const int count = std::clamp(disc.trackCount, 0, cd::CDInfo::kMaxEntries - 1);
  const int64_t first = disc.tracks[0].startSector;
  bool inOffsets = false, lastOk = false, secsOk = false;
  int k = 0;
  while (pos < text.size()) {
    const std::size_t lineStart = pos;
    const std::string_view line = NextLine(text, pos);
    const std::string lower = SearchLine(line);
    if (lower.find("#filename") != std::string::npos) {
      pos = lineStart;  // the next entry starts here
      break;
    }
    if (lower.rfind("# disc length:", 0) == 0) {
      // The heading's 14 characters are replaced by a "#" so that OffsetLineValue can read the
      // rest: "# Disc length: 2400 seconds" becomes "# 2400 seconds" and gives 2400.
      const int64_t secs = OffsetLineValue("#" + std::string(line.substr(14)));
      if (secs == disc.discSeconds) {
        secsOk = true;
        QV_DEBUG(log_, "CheckFrameOffsets: Secs OK %d", disc.discSeconds);
      } else if (secs == disc.discSeconds - 1) {
        // An entry may be one second short: for a disc of 2400 seconds 2399 passes, but 2401 does
        // not.
        secsOk = true;
        QV_DEBUG(log_, "Bug Workaround in total secs %d", disc.discSeconds);
      } else {
        QV_DEBUG(log_, "CheckFrameOffsets: Secs NOT OK is %d should be %s", disc.discSeconds, lower.c_str());
      }
      break;
    }
    if (inOffsets && k < count) {
      const int64_t value = OffsetLineValue(line);
      // Entry offsets include the 150 sectors of lead-in. With the first track at 32 and this one
      // at 15032, expected is 15182; 15150 is accepted too, as if the first track began at 0.
      const int64_t expected = int64_t{disc.tracks[k].startSector} + 150;
      lastOk = value >= 0 && (value == expected || value == expected - first);
      if (lastOk) {
        QV_DEBUG(log_, "CheckFrameOffsets: Entry Track[%d] Offset OK ", k);
        // Only a match moves on to the next track, so a line that does not fit is passed over and
        // the same track is tried on the following line.
        ++k;
      } else {
        QV_DEBUG(log_, "CheckFrameOffsets: Entry Track[%d] Offset NOT OK (is %s should be %lld or %lld", k,
                 lower.c_str(), static_cast<long long>(expected), static_cast<long long>(expected - first));
      }
    }
    if (lower.find("# track frame offsets:") != std::string::npos) {
      // Set after the comparison above, so that the heading itself is not taken for an offset.
      inOffsets = true;
      QV_DEBUG(log_, "CheckFrameOffsets # Track frame offsets: Found");
    }
  }
  // Reaching the next entry or the end of the text before a length line fails, as secsOk is then
  // still false.
  const bool ok = secsOk && k == count && (count == 0 || lastOk);
  QV_DEBUG(log_, ok ? "CheckFrameOffsets returns OK" : "CheckFrameOffsets returns NOT OK");
  return ok;
}

int64_t LocalStore::SearchEntryInFiles(const fs::path& file, const cd::CDInfo& disc) const {
  QV_DEBUG(log_, "SearchEntryInFiles %s", file.c_str());
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return -1;
  const auto text = ReadStoreFile(file);
  if (!text) {
    QV_DEBUG(log_, "SearchEntryInFiles failed to open file");
    return -1;
  }
  const std::string id = DiscIdText(disc.discId);
  std::size_t pos = 0;
  while (pos < text->size()) {
    const std::size_t lineStart = pos;
    const std::string lower = SearchLine(NextLine(*text, pos));
    // A layout 1 file is named after the disc, so its content alone is checked. In layout 0 the
    // identifier is looked for in a lower-cased line, so it must hold no upper-case letters.
    const bool start =
        layout_ == 1 || (lower.find("#filename") != std::string::npos && lower.find(id) != std::string::npos);
    if (start && CheckFrameOffsets(*text, pos, disc)) {
      QV_DEBUG(log_, "SearchEntryInFiles found %s", id.c_str());
      QV_DEBUG(log_, "SearchEntryInFiles returns %d", static_cast<int>(lineStart));
      return static_cast<int64_t>(lineStart);
    }
  }
  return -1;
}

bool LocalStore::InRange(const std::string& name, const std::string& discHex) const {
  // Range files are named like 10TO1f. The identifier's first byte decides: 1a012b0c gives 26,
  // which lies within 16 to 31, so that file covers it.
  if (name.size() != 6 || (name[2] != 'T' && name[2] != 't') || (name[3] != 'O' && name[3] != 'o')) return false;
  const int from = HexByte(std::string_view(name).substr(0, 2)), to = HexByte(std::string_view(name).substr(4, 2));
  const int digits = HexByte(discHex);
  return from >= 0 && to >= 0 && digits >= from && digits <= to;
}

std::vector<fs::path> LocalStore::RangeFiles(const fs::path& categoryFolder, const std::string& discHex) const {
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(categoryFolder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && InRange(it->path().filename().string(), discHex)) files.push_back(it->path());
  // Directory order is unspecified; sorting makes the file searched first, and the one written to,
  // predictable when ranges overlap.
  std::sort(files.begin(), files.end());
  return files;
}

std::optional<StoreHit> LocalStore::SearchEntry(const cd::CDInfo& disc) const {
  const std::string id = DiscIdText(disc.discId);
  // Categories are tried in table order and the first match wins, so a disc stored under two of
  // them is found under the earlier one.
  for (const CddbCategory& category : kCddbCategories) {
    const fs::path folder = folder_ / category.name;
    if (layout_ == 1) {
      const fs::path file = folder / id;
      if (const int64_t offset = SearchEntryInFiles(file, disc); offset >= 0) return StoreHit{file, category.name, offset};
      continue;
    }
    QV_DEBUG(log_, "Scanning %s", folder.c_str());
    for (const fs::path& file : RangeFiles(folder, id))
      if (const int64_t offset = SearchEntryInFiles(file, disc); offset >= 0) return StoreHit{file, category.name, offset};
  }
  return std::nullopt;
}

fs::path LocalStore::GenerateFileName(const std::string& category, const cd::CDInfo& disc) const {
  const std::string id = DiscIdText(disc.discId);
  const fs::path folder = folder_ / SafeCddbCategory(category);
  fs::path file;
  if (layout_ == 1) {
    file = folder / id;
  } else if (const auto ranges = RangeFiles(folder, id); !ranges.empty()) {
    QV_DEBUG(log_, "Range found for current entry");
    file = ranges.front();
  } else {
    QV_DEBUG(log_, "File not found, create new entry");
    // The new range covers a single first byte: 1a012b0c goes into 1aTO1a.
    file = folder / (id.substr(0, 2) + "TO" + id.substr(0, 2));
  }
  QV_DEBUG(log_, "Output of GenerateFileName :%s:", file.c_str());
  return file;
}

Result LocalStore::RemoveEntry(const fs::path& file, int64_t offset) const {
  if (offset < 0) return Result::Ok();
  std::error_code ec;
  if (layout_ == 1) {
    // Removing a file that is already gone returns false with no error set, and counts as success.
    if (!fs::remove(file, ec) && ec) return Result::Error("cannot remove " + file.string() + ": " + ec.message());
    return Result::Ok();
  }
  auto text = ReadStoreFile(file);
  if (!text) return text.status();
  const auto at = static_cast<std::size_t>(std::min<int64_t>(offset, static_cast<int64_t>(text->size())));
  text->erase(at, EntryEnd(*text, at) - at);
  return ReplaceFileContents(file, *text);
}

Result LocalStore::WriteEntry(const fs::path& file, std::string_view entry, uint32_t discId, bool append) const {
  std::string text;
  std::error_code ec;
  if (append && fs::exists(file, ec)) {
    auto old = ReadStoreFile(file);
    if (!old) return old.status();
    text = std::move(*old);
    // Without this, an unterminated last line would run together with the "#FILENAME=" line.
    if (!text.empty() && text.back() != '\n') text += '\n';
  }
  // Without append the file becomes the entry alone, with no leading line, which is the form of
  // layout 1.
  if (append) text += "#FILENAME=" + DiscIdText(discId) + "\n";
  text += entry;
  return ReplaceFileContents(file, text);
}

Result LocalStore::StoreDisc(const cd::CDInfo& disc, const GenreTable& genres) const {
  const std::string category = disc.category.empty() ? "misc" : disc.category;
  const fs::path file = GenerateFileName(category, disc);
  const std::string entry = FormatEntry(disc, genres, SubmittedVia());
  if (layout_ == 1) return ReplaceFileContents(file, entry);
  // The old entry goes and the new one comes in the same rewrite.
  std::string text;
  std::error_code ec;
  if (fs::exists(file, ec)) {
    auto old = ReadStoreFile(file);
    if (!old) return old.status();
    text = std::move(*old);
    // The search reads the file again, so text must stay unedited until the offset has been used
    // on it.
    if (const int64_t offset = SearchEntryInFiles(file, disc); offset >= 0) {
      const auto at = static_cast<std::size_t>(offset);
      text.erase(at, EntryEnd(text, at) - at);
    }
    if (!text.empty() && text.back() != '\n') text += '\n';
  }
  text += "#FILENAME=" + DiscIdText(disc.discId) + "\n" + entry;
  return ReplaceFileContents(file, text);
}

ResultOf<std::string> LocalStore::ReadEntry(const StoreHit& hit) const {
  auto text = ReadStoreFile(hit.file);
  if (!text) return text.status();
  std::size_t begin = std::min(static_cast<std::size_t>(std::max<int64_t>(hit.offset, 0)), text->size());
  std::size_t end = text->size();
  if (layout_ == 0) {
    end = EntryEnd(*text, begin);
    // Moved only now, because EntryEnd needs to start at this line.
    NextLine(*text, begin);  // the "#FILENAME=" line
  }
  return EntryTextAsUtf8(std::string_view(*text).substr(begin, end > begin ? end - begin : 0));
}

bool LocalStore::FillDisc(cd::CDInfo& disc, GenreTable& genres) const {
  const auto hit = SearchEntry(disc);
  if (!hit) return false;
  const auto entry = ReadEntry(*hit);
  if (!entry) return false;
  // The disc is changed only once its entry has been read, so a failed read leaves it as it was.
  disc.genre = kUnknownGenre;
  disc.extendedData.clear();
  disc.SetCategory(hit->category);
  ParseEntry(*entry, disc, genres, log_);
  return true;
}

}  // namespace quaverly::cddb
