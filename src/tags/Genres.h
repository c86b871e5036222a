#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/Result.h"

namespace quaverly {

// The text of an unknown genre.
inline constexpr const char* kUnknownGenre = "未知";
// The file the user's genres are kept in, inside the local CDDB store.
inline constexpr const char* kGenreFileName = "BrondelGenres.txt";

// A CD database category; the categories also name the local store's folders.
struct CddbCategory {
  const char* name;
  const char* displayName;
};

// The eleven categories, in their search order.
inline constexpr std::array<CddbCategory, 11> kCddbCategories{{
    {"blues", "Blues"},
    {"classical", "Classical"},
    {"country", "Country"},
    {"data", "Data"},
    {"folk", "Folk"},
    {"jazz", "Jazz"},
    {"misc", "Other"},
    {"newage", "New Age"},
    {"reggae", "Reggae"},
    {"rock", "Rock"},
    {"soundtrack", "Soundtrack"},
}};

// Index of the category spelled exactly `name`, or -1.
int CddbCategoryIndex(std::string_view name);

// The category a text from outside (a server's answer) stands for: one of
// the eleven, compared without regard to case, else "misc". Only these
// names ever become folder names.
std::string SafeCddbCategory(std::string_view text);

// Genre names met on discs, with their ID3v1 number (255 = none) and CD
// database category. One table is owned by the application and handed to
// whoever meets a genre; it is kept in the genre file.
class GenreTable {
 public:
  static constexpr uint8_t kNoNumber = 255;

  struct Entry {
    uint8_t number = kNoNumber;
    std::string name;
    std::string category;
  };

  GenreTable() = default;
  // A table saved to `genreFile`; the entries of earlier runs are read from
  // it, so that saving never drops them.
  explicit GenreTable(std::filesystem::path genreFile);

  // Trims name and category and appends; returns the new index.
  int Add(int number, std::string_view name, std::string_view category);
  // First entry whose name equals the trimmed name without regard to case.
  int FindByName(std::string_view name) const;
  int NumberOf(int index) const;
  std::string NameOf(int index) const;
  std::string CategoryOf(int index) const;
  // Name of the first entry with that number, or "未知".
  std::string NameByNumber(int number) const;
  int IndexByNumber(int number) const;

  // The ID3v1 number a genre name stands for: the table's number, else the
  // number of the ID3v1 list; 255 when neither knows it.
  int Id3NumberOf(std::string_view name) const;
  // The name of an ID3v1 number: the table's, else the ID3v1 list's, else
  // "未知".
  std::string NameOfId3Number(int number) const;

  // Writes every entry, one line "number\tname\tcategory" each, replacing
  // the file as a whole.
  Result Save(const std::filesystem::path& path) const;
  Result Save() const { return Save(genreFile_); }
  const std::filesystem::path& genreFile() const { return genreFile_; }

  std::size_t size() const { return entries_.size(); }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  bool Valid(int index) const { return index >= 0 && static_cast<std::size_t>(index) < entries_.size(); }

  std::filesystem::path genreFile_;
  std::vector<Entry> entries_;
};

// Sets a disc's category from a category text: when it names one of the
// eleven exactly, `discCategory` becomes it and an unknown `discGenre`
// (empty or "未知") becomes the category's display name. Returns whether
// the text was a category.
bool SetCategory(std::string_view category, std::string& discCategory, std::string& discGenre);

}  // namespace quaverly
