/*
 * Turns a disc's data into xmcd entry text and back. Writing puts the offsets, length and revision
 * into comment lines and sends the values through KeyLines, which escapes line breaks and cuts
 * long values into several lines with the same key. Parsing appends the values of repeated title
 * and extended-text keys, so the cut pieces join up again. Year and genre travel twice, as keys of
 * their own and as tags at the end of the extended text, and the parser chooses between them after
 * it has seen all lines.
 */
#include "cddb/XmcdEntry.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "cd/CDInfo.h"
#include "common/Text.h"
#include "common/Utf8.h"
#include "tags/Genres.h"
#include "wmformat/LegacyText.h"

namespace quaverly::cddb {
namespace {

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Line breaks inside a value are written as the escape "\n".
std::string EscapeValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    // Dropping the carriage return makes "\r\n" a single escape.
    if (c == '\n')
      out += "\\n";
    else if (c != '\r')
      out += c;
  }
  return out;
}

// Track number of "TTITLEnn=" / "EXTTnn=" (one or two digits), or -1.
int IndexedKey(std::string_view line, std::string_view key, std::string_view& value) {
  if (!StartsWith(line, key)) return -1;
  std::size_t i = key.size(), digits = 0;
  int n = 0;
  // Up to three digits are read so that a third one is noticed: "TTITLE100=" counts three and is
  // refused. An accepted number is therefore at most 99; ParseEntry uses it as an array index
  // without a further check.
  while (i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 3) {
    n = n * 10 + (line[i] - '0');
    ++i;
    ++digits;
  }
  if (digits < 1 || digits > 2 || i >= line.size() || line[i] != '=') return -1;
  value = line.substr(i + 1);
  return n;
}

}  // namespace

std::string DiscIdText(uint32_t discId) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", discId);
  return text;
}

std::vector<std::string> KeyLines(std::string_view name, std::string_view value) {
  const std::string escaped = EscapeValue(value);
  std::string_view rest = escaped;
  std::vector<std::string> lines;
  const std::string prefix = std::string(name) + "=";
  // Also handles an empty value, which gives one "NAME=" line; the loop below would give none.
  if (prefix.size() + rest.size() <= kMaxKeyLine) {
    lines.push_back(prefix + escaped);
    return lines;
  }
  // Bytes left for the value after the name and "=". For "TTITLE0" that is 255 - 1 - 7 = 247. A
  // name that fills the line by itself still gets 1, so the loop can advance.
  const std::size_t room = kMaxKeyLine > prefix.size() + 1 ? kMaxKeyLine - 1 - name.size() : 1;
  while (!rest.empty()) {
    std::string_view piece = Utf8Prefix(rest, room);
    if (const std::size_t nl = piece.find("\\n"); nl != std::string_view::npos) piece = piece.substr(0, nl + 2);
    // Never end a piece inside an escape.
    std::size_t slashes = 0;
    while (slashes < piece.size() && piece[piece.size() - 1 - slashes] == '\\') ++slashes;
    // An odd run of backslashes means the last one starts an escape whose second character falls
    // into the next piece, so it moves there too. The size tests leave a lone backslash and the
    // final piece alone.
    if (slashes % 2 == 1 && piece.size() > 1 && piece.size() < rest.size()) piece.remove_suffix(1);
    if (piece.empty()) piece = rest.substr(0, 1);  // cannot happen with a sane room; never loop forever
    lines.push_back(prefix + std::string(piece));
    rest.remove_prefix(piece.size());
  }
  return lines;
}

std::string FormatEntry(const cd::CDInfo& disc, const GenreTable& genres, std::string_view submittedVia) {
  // Keeps the loops inside the track array, whatever count the disc carries.
  const int count = std::clamp(disc.trackCount, 0, cd::CDInfo::kMaxEntries - 1);
  std::string out = "# xmcd CD database file\n#\n# Track frame offsets:\n";
  // A track at sector 0 is written as 150, so comparing these offsets with startSector has to
  // allow for the same shift.
  for (int i = 0; i < count; ++i) out += "#\t" + std::to_string(disc.tracks[i].startSector + 150) + "\n";
  out += "#\n# Disc length: " + std::to_string(disc.discSeconds) + " seconds\n#\n";
  out += "# Revision: " + std::to_string(disc.revision > 100 ? 0 : disc.revision) + "\n";
  out += "# Submitted via: " + std::string(submittedVia) + "\n#\n";
  const auto key = [&out](std::string_view name, std::string_view value) {
    for (const std::string& line : KeyLines(name, value)) out += line + "\n";
  };
  key("DISCID", DiscIdText(disc.discId));
  // Without an artist the separator is left out too.
  key("DTITLE", disc.artist.empty() ? disc.title : disc.artist + " / " + disc.title);
  key("DYEAR", disc.year);
  key("DGENRE", disc.genre);
  for (int i = 0; i < count; ++i) key("TTITLE" + std::to_string(i), disc.tracks[i].title);
  // The tags go onto a copy, so the disc's own text stays free of them. "Live" from 1999 with
  // genre number 17 becomes "Live YEAR: 1999 ID3G: 17".
  std::string extended = disc.extendedData;
  if (!disc.year.empty()) extended += " YEAR: " + disc.year;
  if (const int number = genres.Id3NumberOf(disc.genre); number != GenreTable::kNoNumber)
    extended += " ID3G: " + std::to_string(number);
  key("EXTD", extended);
  for (int i = 0; i < count; ++i) key("EXTT" + std::to_string(i), disc.tracks[i].extendedTitle);
  out += "PLAYORDER=\n";
  return out;
}

void ParseEntry(std::string_view text, cd::CDInfo& disc, GenreTable& genres, const ModuleLog& log) {
  // Values that may be spread over several lines are collected here and reach the disc only after
  // the loop.
  std::string album, extended;
  std::array<std::string, cd::CDInfo::kMaxEntries> titles, extendedTitles;
  bool sawGenre = false;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string whole(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    std::erase(whole, '\r');
    // Bytes beyond the limit are dropped, not carried into another line.
    const std::string_view line = Utf8Prefix(whole, kMaxEntryLine);
    std::string_view value;
    int n = -1;
    if (StartsWith(line, "DTITLE=")) {
      album += line.substr(7);
    } else if (StartsWith(line, "EXTD=")) {
      extended += line.substr(5);
    } else if ((n = IndexedKey(line, "TTITLE", value)) >= 0) {
      titles[static_cast<std::size_t>(n)] += value;
    } else if ((n = IndexedKey(line, "EXTT", value)) >= 0) {
      extendedTitles[static_cast<std::size_t>(n)] += value;
    } else if (StartsWith(line, "# Revision:")) {
      disc.revision = std::max(0, LeadingIntOrZero(line.substr(11)));
    } else if (StartsWith(line, "# Submitted via:")) {
      disc.submittedVia = TrimBlanks(line.substr(16));
    } else if (StartsWith(line, "DYEAR") && line.find('=') != std::string_view::npos) {
      disc.year = TrimBlanks(line.substr(line.find('=') + 1));
      QV_DEBUG(log, "DYEAR found: %s", disc.year.c_str());
    } else if (StartsWith(line, "DGENRE") && line.find('=') != std::string_view::npos) {
      const std::string genre(TrimBlanks(line.substr(line.find('=') + 1)));
      if (!genre.empty()) {
        // Only a non-empty genre counts. The "DGENRE=" line of a disc without a genre leaves the
        // flag false, and the tags in the extended text are still used.
        sawGenre = true;
        // The table keeps the genre even when its file cannot be written.
        (void)disc.SetGenre(genre, genres).ok();
        QV_DEBUG(log, "DGENRE found: %s", genre.c_str());
      }
    }
  }

  const std::size_t id3 = extended.find("ID3G:");
  const std::size_t year = extended.find("YEAR:");
  if (id3 != std::string::npos && !sawGenre) {
    const int number = LeadingIntOrZero(std::string_view(extended).substr(id3 + 5, 4));
    disc.genre = genres.NameOfId3Number(number);
    QV_DEBUG(log, "ID3G found: %d %s", number, disc.genre.c_str());
  }
  // Without a DGENRE value this tag also replaces a year taken from a DYEAR line.
  if (year != std::string::npos && !sawGenre) {
    // Skips "YEAR:" and one blank. When the text ends right after the colon, year + 6 lies one
    // past its size and substr would throw; the limit makes the year empty instead.
    disc.year = TrimBlanks(std::string_view(extended).substr(std::min(year + 6, extended.size()), 4));
    QV_DEBUG(log, "YEAR found: %s", disc.year.c_str());
  }
  // Keeps what stands before the first tag. A tag that was not found is npos, the largest value,
  // so min ignores it.
  std::string_view rest = std::string_view(extended).substr(0, std::min(id3, year));
  // What remains is the text after the last line break: "Old\nLive", with the break as an escape,
  // leaves "Live".
  for (std::string_view lineBreak : {"\\n", "\n"})
    if (const std::size_t at = rest.rfind(lineBreak); at != std::string_view::npos)
      rest = rest.substr(at + lineBreak.size());
  disc.extendedData = TrimBlanks(rest);

  const std::size_t slash = album.find(" / ");
  // The first separator divides the text, so "Duo / One / Two" gives the title "One / Two". It
  // must start at index 2 or later: "A / B" has it at 1 and stays whole as the title.
  if (slash != std::string::npos && slash >= 2) {
    disc.artist = TrimBlanks(std::string_view(album).substr(0, slash));
    disc.title = TrimBlanks(std::string_view(album).substr(slash + 3));
  } else {
    disc.artist.clear();
    disc.title = TrimBlanks(album);
  }
  // Every slot is overwritten, so titles from an earlier entry do not survive. Revision,
  // submitter, year and genre, by contrast, keep their old values when the entry names none.
  for (std::size_t i = 0; i < titles.size(); ++i) {
    disc.tracks[i].title = titles[i];
    disc.tracks[i].extendedTitle = extendedTitles[i];
  }
}

std::string EntryTextAsUtf8(std::string_view bytes) {
  // Decided for the text as a whole: a single invalid sequence sends all of it through the legacy
  // decoder.
  return IsValidUtf8(bytes) ? std::string(bytes) : wm::DecodeLegacyText(bytes);
}

}  // namespace quaverly::cddb
