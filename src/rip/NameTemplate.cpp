#include "rip/NameTemplate.h"

#include <array>
#include <cstdio>
#include <vector>

#include "common/Text.h"
#include "common/Utf8.h"

namespace quaverly::rip {
namespace {

// The characters a name value may not hold, in the order of their codes.
constexpr std::array<char, 10> kIllegal = {'<', '>', ':', '"', '\\', '/', '|', '*', '?', ' '};

std::string_view TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Code i of the setting: two hexadecimal digits at 3i; 0x20 when unreadable.
int ReplacementCode(std::string_view codes, std::size_t i) {
  if (codes.size() < 3 * i + 2) return 0x20;
  const int high = HexDigit(codes[3 * i]);
  const int low = HexDigit(codes[3 * i + 1]);
  if (high < 0 || low < 0) return 0x20;
  return high * 16 + low;
}

// The text that replaces a character with `code`: empty for 0; a blank
// for a separator or a control character, which would let a value split
// the path; codes above 0x7F are Latin-1 characters, written as UTF-8.
std::string ReplacementText(int code) {
  if (code == 0) return {};
  if (code < 0x20 || code == 0x7F || code == '/' || code == '\\') return " ";
  if (code < 0x80) return std::string(1, static_cast<char>(code));
  return {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
}

void DropTrailingDots(std::string& text) {
  while (!text.empty() && text.back() == '.') text.pop_back();
}

std::string Printf(const char* format, auto value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Folder parts of `folder` (separators "/"), with empty and "." parts
// dropped and ".." resolved; a ".." with nothing left to remove would climb
// out and is dropped.
std::string NormaliseFolder(std::string_view folder, bool& cutBack) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at < folder.size()) {
    std::size_t end = folder.find('/', at);
    if (end == std::string_view::npos) end = folder.size();
    const std::string_view part = folder.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty())
        cutBack = true;
      else
        parts.pop_back();
      continue;
    }
    parts.emplace_back(Utf8Prefix(part, kMaxNameBytes));
  }
  std::string result;
  for (const std::string& part : parts) result += part + "/";
  return result;
}

}  // namespace

std::string CleanNameValue(std::string_view text, std::string_view replacementCodes) {
  std::string result(TrimBlanks(text));
  for (std::size_t i = 0; i < kIllegal.size(); ++i) {
    const std::string replacement = ReplacementText(ReplacementCode(replacementCodes, i));
    std::string next;
    next.reserve(result.size());
    for (const char c : result) {
      if (c == kIllegal[i])
        next += replacement;
      else
        next += c;
    }
    result = std::move(next);
    DropTrailingDots(result);
  }
  return result;
}

ExpandedName ExpandNameTemplate(std::string_view nameTemplate, const NameValues& values,
                                std::string_view replacementCodes) {
  const auto clean = [&](std::string_view v) { return CleanNameValue(v, replacementCodes); };
  const std::string artist = clean(values.artist), album = clean(values.album),
                    track = clean(Printf("%d", values.trackNumber)), title = clean(values.title),
                    discId = clean(Printf("%08x", values.discId)), volumeId = clean(Printf("%08x", values.volumeId)),
                    track2 = clean(Printf("%02d", values.trackNumber)),
                    count = clean(Printf("%02d", values.trackCount)), year = clean(values.year),
                    genre = clean(values.genre), albumArtist = clean(values.albumArtist);
  const auto valueOf = [&](char code) -> const std::string* {
    switch (code) {
      case '1': return &artist;
      case '2': return &album;
      case '3': return &track;
      case '4': return &title;
      case '5': return &discId;
      case '6': return &volumeId;
      case '7': return &track2;
      case '8': return &count;
      case '9':
      case 'Y': return &year;
      case 'G': return &genre;
      case 'A': return &albumArtist;
      default: return nullptr;
    }
  };

  std::string text(nameTemplate);
  std::size_t from = 0;
  for (;;) {
    const std::size_t percent = text.find('%', from);
    if (percent == std::string::npos || percent + 1 >= text.size()) break;
    const std::string* value = valueOf(text[percent + 1]);
    if (!value) {
      text.erase(percent, 1);
      from = percent;
      continue;
    }
    text.replace(percent, 2, *value);
    from = percent + value->size();
  }
  for (char& c : text)
    if (c == '\\') c = '/';

  ExpandedName result;
  const std::size_t split = text.rfind('/');
  std::string_view folder, name = text;
  if (split != std::string::npos && split >= 1) {
    folder = std::string_view(text).substr(0, split + 1);
    name = std::string_view(text).substr(split + 1);
  }
  folder = TrimBlanks(folder);
  name = TrimBlanks(name);
  result.folder = NormaliseFolder(folder, result.cutBack);
  // An absolute template is taken as relative to the output folder. A
  // leading separator left by an empty value is no attempt to leave it.
  if (!nameTemplate.empty() && (nameTemplate.front() == '/' || nameTemplate.front() == '\\'))
    result.cutBack = true;
  // Only a separator at the very start can be left in the name.
  if (!name.empty() && name.front() == '/') {
    const std::size_t keep = name.find_first_not_of('/');
    name = keep == std::string_view::npos ? std::string_view() : TrimBlanks(name.substr(keep));
  }
  result.name = std::string(name);
  return result;
}

std::string FitFileName(std::string_view name, std::string_view extension) {
  const std::size_t reserved = extension.size() + 1;
  return std::string(Utf8Prefix(name, reserved >= kMaxNameBytes ? 0 : kMaxNameBytes - reserved));
}

bool SplitTrackName(std::string_view trackTitle, char separator, std::string& artist, std::string& title) {
  const std::size_t at = trackTitle.find(separator);
  if (at == std::string_view::npos || at == 0) return false;
  artist = std::string(TrimBlanks(trackTitle.substr(0, at)));
  title = std::string(TrimBlanks(trackTitle.substr(at + 1)));
  return true;
}

}  // namespace quaverly::rip
