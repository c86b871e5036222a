/*
 * Keeps a list of genres in memory, backed by a tab-separated text file, and translates between
 * genre names, ID3v1 numbers and CD database categories. The constructor parses the file through
 * Add, and Save writes the entries back in the same three columns, so Add's cleaning is what keeps
 * each line readable on the next run. Lookups scan from the front, so the first of several
 * duplicates wins. A failed index lookup gives -1 and a failed number lookup gives 255, and the
 * accessors accept such an index.
 */
#include "tags/Genres.h"

#include <fstream>

#include "common/FileWrite.h"
#include "common/Text.h"
#include "common/Utf8.h"
#include "tags/Id3Genres.h"

namespace quaverly {
namespace {

// A genre file is small; a line longer than this is not one of ours.
constexpr std::size_t kMaxGenreLine = 1024;

}  // namespace

int CddbCategoryIndex(std::string_view name) {
  for (std::size_t i = 0; i < kCddbCategories.size(); ++i)
    if (name == kCddbCategories[i].name) return static_cast<int>(i);
  return -1;
}

// Trims and lowers first because CddbCategoryIndex compares exactly and its names are all lower
// case: "JAZZ" becomes "jazz".
std::string SafeCddbCategory(std::string_view text) {
  const std::string lower = AsciiLower(TrimBlanks(text));
  return CddbCategoryIndex(lower) >= 0 ? lower : "misc";
}

GenreTable::GenreTable(std::filesystem::path genreFile) : genreFile_(std::move(genreFile)) {
  // A file that cannot be opened makes the first getline fail, so the table simply starts empty.
  std::ifstream in(genreFile_, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > kMaxGenreLine || !IsValidUtf8(line)) continue;
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) continue;
    const std::string number = line.substr(0, tab1);
    // These checks must precede std::stoi, which throws on text without digits or on a number too
    // large for int; three digits always fit.
    if (number.empty() || number.size() > 3 || number.find_first_not_of("0123456789") != std::string::npos) continue;
    const int n = std::stoi(number);
    // Add narrows to uint8_t, so without this test 300 would be stored as 44.
    if (n > kNoNumber) continue;
    Add(n, std::string_view(line).substr(tab1 + 1, tab2 - tab1 - 1), std::string_view(line).substr(tab2 + 1));
  }
}

int GenreTable::Add(int number, std::string_view name, std::string_view category) {
  // Tabs and line breaks would split a line of the genre file.
  const auto clean = [](std::string_view text) {
    std::string s(TrimBlanks(text));
    for (char& c : s)
      if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return s;
  };
  entries_.push_back({static_cast<uint8_t>(number), clean(name), clean(category)});
  return static_cast<int>(entries_.size() - 1);
}

int GenreTable::FindByName(std::string_view name) const {
  const std::string_view want = TrimBlanks(name);
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (EqualsIgnoreAsciiCase(entries_[i].name, want)) return static_cast<int>(i);
  return -1;
}

int GenreTable::NumberOf(int index) const { return Valid(index) ? entries_[index].number : kNoNumber; }
std::string GenreTable::NameOf(int index) const { return Valid(index) ? entries_[index].name : std::string(); }
std::string GenreTable::CategoryOf(int index) const {
  return Valid(index) ? entries_[index].category : std::string();
}

int GenreTable::IndexByNumber(int number) const {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].number == number) return static_cast<int>(i);
  return -1;
}

std::string GenreTable::NameByNumber(int number) const {
  const int index = IndexByNumber(number);
  return index >= 0 ? entries_[index].name : kUnknownGenre;
}

int GenreTable::Id3NumberOf(std::string_view name) const {
  // An unknown name passes -1 to NumberOf, which answers 255, so it falls through to the ID3v1
  // list just like an entry without a number.
  const int number = NumberOf(FindByName(name));
  if (number != kNoNumber) return number;
  const std::string_view want = TrimBlanks(name);
  for (std::size_t i = 0; i < kId3GenreCount; ++i)
    if (EqualsIgnoreAsciiCase(kId3Genres[i], want)) return static_cast<int>(i);
  return kNoNumber;
}

std::string GenreTable::NameOfId3Number(int number) const {
  // Must come first: entries without a number store 255 too, and the first of them would match
  // here.
  if (number == kNoNumber) return kUnknownGenre;
  if (IndexByNumber(number) >= 0) return NameByNumber(number);
  const char* name = Id3GenreName(number);
  return name ? name : kUnknownGenre;
}

Result GenreTable::Save(const std::filesystem::path& path) const {
  // A default-constructed table has no file, so Save() without an argument ends here.
  if (path.empty()) return Result::Error("no genre file");
  std::string text;
  for (const Entry& e : entries_) text += std::to_string(e.number) + "\t" + e.name + "\t" + e.category + "\n";
  return ReplaceFileContents(path, text);
}

bool SetCategory(std::string_view category, std::string& discCategory, std::string& discGenre) {
  const int index = CddbCategoryIndex(category);
  if (index < 0) return false;
  discCategory = kCddbCategories[index].name;
  if (discGenre.empty() || EqualsIgnoreAsciiCase(discGenre, kUnknownGenre))
    discGenre = kCddbCategories[index].displayName;
  return true;
}

}  // namespace quaverly
