// Target names of ripped tracks: the values of a track cleaned of
// characters that cannot stand in a file name, and the name template
// ("%1\\%2\\%7-%4") expanded with them into a folder part and a name part.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quaverly::rip {

// Longest name a file system entry may have, in bytes.
inline constexpr std::size_t kMaxNameBytes = 255;

// The values a template code stands for, as texts. %3 and %7 are the same
// track number, %9 and %Y the same year.
struct NameValues {
  std::string artist;       // %1
  std::string album;        // %2
  int trackNumber = 0;      // %3 "%d", %7 "%02d"
  std::string title;        // %4
  uint32_t discId = 0;      // %5 "%08x"
  uint32_t volumeId = 0;    // %6 "%08x"
  int trackCount = 0;       // %8 "%02d"
  std::string year;         // %9, %Y
  std::string genre;        // %G
  std::string albumArtist;  // %A
};

// Removes leading and trailing blanks, then replaces each character of the
// set  < > : " \ / | * ? blank  by the character whose two-digit hexadecimal
// code stands at position 3i of `replacementCodes` (the RILC setting),
// deleting it for code 00, and drops trailing dots. A code that cannot be
// read, or that names a folder separator or a control character, counts as
// 20 (a blank), so a cleaned value never holds a separator.
std::string CleanNameValue(std::string_view text, std::string_view replacementCodes);

struct ExpandedName {
  std::string folder;  // "" or parts ending in "/", relative, without "." or ".."
  std::string name;    // without extension
  // The template reached above the output folder (an absolute path or a
  // ".." part) and was cut back to stay inside it.
  bool cutBack = false;
};

// Expands `nameTemplate` with the cleaned values. Both "\\" and "/"
// separate folders; an inserted value is never expanded again; a "%"
// before a character that is no code is dropped, and an empty value
// removes its code. The text is split at its last separator at position 1
// or later. Folder parts are cut to kMaxNameBytes on a character boundary.
ExpandedName ExpandNameTemplate(std::string_view nameTemplate, const NameValues& values,
                                std::string_view replacementCodes);

// `name` cut on a character boundary so that name + "." + extension fits
// in kMaxNameBytes.
std::string FitFileName(std::string_view name, std::string_view extension);

// A CD track title "artist / song" split at the first `separator` when it
// stands after the first character; both sides lose their outer blanks.
// False (and nothing changed) when the title is not split.
bool SplitTrackName(std::string_view trackTitle, char separator, std::string& artist, std::string& title);

}  // namespace quaverly::rip
