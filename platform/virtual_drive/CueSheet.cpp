/*
 * Reads a CUE sheet line by line into a CueSheet. Split cuts a line into a keyword and words, and
 * ParseCueSheet acts on the keyword. The order of lines carries meaning: an INDEX belongs to the
 * latest TRACK and the latest FILE, and a TITLE before the first TRACK is the disc's. The first
 * error ends the parse. A sheet that is returned has at least one file and one track, tracks
 * numbered from 1 without a break, and an INDEX in each track, which the disc layout relies on.
 */
#include "virtual_drive/CueSheet.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>

namespace quaverly::vdrive {
namespace {

// The line feed is missing because lines are already cut there; the carriage return is included so
// that CRLF sheets read the same.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string Upper(std::string_view s) {
  std::string out(s);
  // The cast matters because toupper is undefined for negative values, which bytes above 0x7F have
  // where char is signed.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// One line cut into its keyword and the rest.
struct Line {
  std::string keyword;
  // A view into the text given to Split, so the line must not outlive that text.
  std::string_view rest;
  std::vector<std::string> words;  // the rest split at blanks, quotes removed
};

Line Split(std::string_view text) {
  Line line;
  text = Trim(text);
  std::size_t i = 0;
  while (i < text.size() && !IsSpace(text[i])) ++i;
  line.keyword = Upper(text.substr(0, i));
  line.rest = Trim(text.substr(i));
  std::string_view r = line.rest;
  while (!(r = Trim(r)).empty()) {
    if (r.front() == '"') {
      const std::size_t close = r.find('"', 1);
      // A quote that is not closed takes the rest of the line as one word. The std::min below then
      // keeps the removal within the view.
      const std::size_t end = close == std::string_view::npos ? r.size() : close;
      line.words.emplace_back(r.substr(1, end - 1));
      r.remove_prefix(std::min(r.size(), end + 1));
    } else {
      std::size_t n = 0;
      while (n < r.size() && !IsSpace(r[n])) ++n;
      line.words.emplace_back(r.substr(0, n));
      r.remove_prefix(n);
    }
  }
  return line;
}

// A text value: what is inside the quotes, or the rest of the line as written.
std::string TextValue(const Line& line) {
  std::string_view r = line.rest;
  if (!r.empty() && r.front() == '"') {
    r.remove_prefix(1);
    // Searching from the end keeps quotes inside the value: "Say "Hi" Now" gives Say "Hi" Now.
    const std::size_t close = r.rfind('"');
    if (close != std::string_view::npos) r = r.substr(0, close);
  }
  return std::string(r);
}

// Four characters at most keep the value within 9999, so sums made from it cannot overflow. A
// minus sign is accepted, so callers rule out negatives by their own range or order checks.
// Trailing characters, as in "12a", make it fail.
bool ParseNumber(std::string_view text, int& value) {
  if (text.empty() || text.size() > 4) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

std::string FileFromLine(const Line& line) {
  // FILE "name" TYPE, or FILE name TYPE with blanks in an unquoted name.
  if (!line.rest.empty() && line.rest.front() == '"') return line.words.front();
  // The type is the last word, so everything before the last blank is the name: My Song.bin BINARY
  // gives "My Song.bin". The caller has made sure that there are two words.
  const std::size_t lastBlank = line.rest.find_last_of(" \t");
  return std::string(Trim(line.rest.substr(0, lastBlank)));
}


}  // namespace

int32_t ParseCueTime(std::string_view text) {
  int part[3] = {};
  for (int i = 0; i < 3; ++i) {
    // The last part takes all that is left, so a fourth field as in "1:2:3:4" fails as a number.
    const std::size_t colon = i < 2 ? text.find(':') : text.size();
    if (colon == std::string_view::npos || !ParseNumber(text.substr(0, colon), part[i]) || part[i] < 0) return -1;
    text.remove_prefix(std::min(text.size(), colon + 1));
  }
  if (part[1] >= 60 || part[2] >= 75) return -1;
  // A second has 75 sectors: "03:15:40" is (3 * 60 + 15) * 75 + 40 = 14665.
  return (part[0] * 60 + part[1]) * 75 + part[2];
}

ResultOf<CueSheet> ParseCueSheet(std::string_view text, const std::string& sheetName) {
  auto LineError = [&](int line, const std::string& reason) {
    return Result::Error(sheetName + ":" + std::to_string(line) + ": " + reason);
  };
  static const std::set<std::string> kIgnored = {"CDTEXTFILE", "COMPOSER", "ARRANGER",  "MESSAGE",  "GENRE",
                                                 "DISC_ID",    "UPC_EAN",  "SIZE_INFO", "TOC_INFO1", "TOC_INFO2"};
  // A UTF-8 byte order mark would otherwise stick to the first keyword and make it unknown.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  CueSheet sheet;
  // The session applies to the tracks that follow until another REM SESSION raises it.
  int session = 1;
  int lineNumber = 0;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    const std::string_view raw = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    ++lineNumber;
    const Line line = Split(raw);
    if (line.keyword.empty()) continue;
    // Good for this line only, since adding a track can move the vector's elements.
    CueTrack* track = sheet.tracks.empty() ? nullptr : &sheet.tracks.back();
    const std::string& k = line.keyword;
    auto needWords = [&](std::size_t n) { return line.words.size() >= n; };

    if (k == "REM") {
      if (needWords(2) && Upper(line.words[0]) == "SESSION") {
        int n = 0;
        // Session numbers may repeat or skip but not fall; as the count starts at 1, this also
        // refuses 0 and negatives.
        if (!ParseNumber(line.words[1], n) || n < session || n > 99)
          return LineError(lineNumber, "bad session number " + line.words[1]);
        session = n;
      }
    } else if (k == "FILE") {
      if (!needWords(2)) return LineError(lineNumber, "FILE needs a name and a type");
      sheet.files.push_back({FileFromLine(line), Upper(line.words.back()), lineNumber});
      if (sheet.files.back().name.empty()) return LineError(lineNumber, "FILE needs a name and a type");
      if (sheet.files.size() > 99) return LineError(lineNumber, "more than 99 files");
    } else if (k == "TRACK") {
      int n = 0;
      if (!needWords(2) || !ParseNumber(line.words[0], n)) return LineError(lineNumber, "TRACK needs a number and a mode");
      if (sheet.files.empty()) return LineError(lineNumber, "TRACK before any FILE");
      const int expected = sheet.tracks.empty() ? 1 : sheet.tracks.back().number + 1;
      if (n != expected || n > 99)
        return LineError(lineNumber, "track " + line.words[0] + " out of order (expected " + std::to_string(expected) + ")");
      // A track's indexes are complete only when the next TRACK comes, so the check is made here
      // and names the earlier track's line. The last track gets the same check after the loop.
      if (track && track->indexes.empty()) return LineError(track->line, "track " + std::to_string(track->number) + " has no INDEX");
      CueTrack t;
      t.number = n;
      t.mode = Upper(line.words[1]);
      // Any mode but AUDIO is a data track, placeholders included.
      t.audio = t.mode == "AUDIO";
      t.session = session;
      t.line = lineNumber;
      sheet.tracks.push_back(std::move(t));
    } else if (k == "INDEX") {
      int n = 0;
      if (!track) return LineError(lineNumber, "INDEX outside a track");
      if (!needWords(2) || !ParseNumber(line.words[0], n) || n > 99) return LineError(lineNumber, "INDEX needs a number and a time");
      const int32_t position = ParseCueTime(line.words[1]);
      if (position < 0) return LineError(lineNumber, "bad time " + line.words[1]);
      if (track->postgap > 0) return LineError(lineNumber, "INDEX after POSTGAP");
      // The first index may be 0 or 1 and the others go up by one: a track that opens with INDEX
      // 02 is compared with 1 and refused.
      const int expected = track->indexes.empty() ? (n == 0 ? 0 : 1) : track->indexes.back().number + 1;
      if (n != expected) return LineError(lineNumber, "index " + line.words[0] + " out of order");
      // This cannot underflow, because a track is accepted only after a FILE.
      const std::size_t file = sheet.files.size() - 1;
      // Positions count from the start of their own file, so they can be compared only within one
      // file. Equal positions pass.
      if (!track->indexes.empty() && track->indexes.back().file == file && track->indexes.back().position > position)
        return LineError(lineNumber, "index " + line.words[0] + " before the previous one");
      track->indexes.push_back({n, position, file, lineNumber});
    } else if (k == "PREGAP" || k == "POSTGAP") {
      if (!track) return LineError(lineNumber, k + " outside a track");
      const int32_t length = needWords(1) ? ParseCueTime(line.words[0]) : -1;
      if (length < 0) return LineError(lineNumber, "bad time " + (needWords(1) ? line.words[0] : std::string()));
      if (k == "PREGAP") {
        if (!track->indexes.empty()) return LineError(lineNumber, "PREGAP after INDEX");
        track->pregap = length;
      } else {
        if (track->indexes.empty()) return LineError(lineNumber, "POSTGAP before INDEX");
        track->postgap = length;
      }
    } else if (k == "FLAGS") {
      if (!track) return LineError(lineNumber, "FLAGS outside a track");
      for (const std::string& w : line.words) {
        const std::string flag = Upper(w);
        if (flag == "PRE") track->preemphasis = true;
        else if (flag == "DCP") track->copyPermitted = true;
        else if (flag == "4CH") track->fourChannel = true;
        else if (flag != "SCMS") return LineError(lineNumber, "unknown flag " + w);
      }
    } else if (k == "ISRC") {
      if (!track) return LineError(lineNumber, "ISRC outside a track");
      const std::string isrc = needWords(1) ? Upper(line.words[0]) : std::string();
      if (isrc.size() != 12 || !std::all_of(isrc.begin(), isrc.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
        return LineError(lineNumber, "ISRC must be 12 letters and digits");
      track->isrc = isrc;
    } else if (k == "CATALOG") {
      const std::string mcn = needWords(1) ? line.words[0] : std::string();
      if (mcn.size() != 13 || !std::all_of(mcn.begin(), mcn.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return LineError(lineNumber, "CATALOG must be 13 digits");
      sheet.catalog = mcn;
    } else if (k == "TITLE" || k == "PERFORMER" || k == "SONGWRITER") {
      // A repeated keyword replaces the earlier text of the same disc or track.
      CdText& target = track ? track->text : sheet.text;
      (k == "TITLE" ? target.title : k == "PERFORMER" ? target.performer : target.songwriter) = TextValue(line);
    } else if (!kIgnored.count(k)) {
      return LineError(lineNumber, "unknown keyword " + std::string(k.substr(0, 40)));
    }
  }
  if (sheet.tracks.empty()) return LineError(lineNumber, "no TRACK");
  if (sheet.tracks.back().indexes.empty())
    return LineError(sheet.tracks.back().line, "track " + std::to_string(sheet.tracks.back().number) + " has no INDEX");
  return sheet;
}

}  // namespace quaverly::vdrive
