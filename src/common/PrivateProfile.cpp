/*
 * Reads and edits INI text as a list of lines, each stored with its own line ending, so untouched
 * lines are written back exactly as they were read. No index is built: a lookup scans for the
 * section header with FindSection, then for the key with FindKey, which stops at SectionEnd. Set
 * and RemoveKey change the lines in memory and mark them dirty, and the file on disk changes on
 * Save. The free functions at the end load the file anew on each call.
 */
#include "common/PrivateProfile.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/FileWrite.h"
#include "common/Text.h"

namespace quaverly {
namespace {

// A value is one line of the file: a line break in it would start keys of
// its own.
std::string OneLine(std::string_view text) {
  std::string line(text);
  std::replace(line.begin(), line.end(), '\n', ' ');
  // With the carriage return dropped, "a\r\nb" becomes "a b" with one blank.
  std::erase(line, '\r');
  return line;
}

// "[name]" -> name; nullopt for any other line.
std::optional<std::string_view> SectionHeader(std::string_view line) {
  const std::string_view t = TrimBlanks(line);
  if (t.size() < 2 || t.front() != '[') return std::nullopt;
  // The first closing bracket ends the name and the rest of the line is ignored: "[ Debug ] x"
  // gives "Debug".
  const std::size_t close = t.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return TrimBlanks(t.substr(1, close - 1));
}

struct KeyValue {
  std::string_view key;
  std::string_view value;
  std::size_t valueStart;  // offset of the value in the line
};

// The first '=' splits the line, so "a=b=c" has the key "a" and the value "b=c". The views point
// into `line` and last no longer than its text; valueStart counts from the untrimmed start, so Set
// can keep everything before the value.
std::optional<KeyValue> SplitKeyValue(std::string_view line) {
  const std::string_view t = TrimBlanks(line);
  if (t.empty() || t.front() == ';') return std::nullopt;
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::size_t vs = eq + 1;
  while (vs < line.size() && (line[vs] == ' ' || line[vs] == '\t')) ++vs;
  return KeyValue{TrimBlanks(line.substr(0, eq)), TrimBlanks(line.substr(eq + 1)), vs};
}

std::string Unquote(std::string_view v) {
  // The minimum of two characters keeps a lone quote from counting as both the opening and the
  // closing one.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return std::string(v.substr(1, v.size() - 2));
  return std::string(v);
}

}  // namespace

PrivateProfile PrivateProfile::FromText(std::string_view text) {
  PrivateProfile p;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    Line line;
    // A last line without a line break keeps an empty ending, so Text() does not add one.
    if (nl == std::string_view::npos) {
      line.text = std::string(text.substr(pos));
      pos = text.size();
    } else {
      std::size_t end = nl;
      if (end > pos && text[end - 1] == '\r') {
        --end;
        line.eol = "\r\n";
      } else {
        line.eol = "\n";
      }
      line.text = std::string(text.substr(pos, end - pos));
      pos = nl + 1;
    }
    p.lines_.push_back(std::move(line));
  }
  return p;
}

PrivateProfile PrivateProfile::Load(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buf;
  // A file that cannot be opened gives an empty profile, which still remembers its path for a
  // later Save.
  if (in) buf << in.rdbuf();
  PrivateProfile p = FromText(buf.str());
  p.path_ = path;
  return p;
}

std::optional<std::size_t> PrivateProfile::FindSection(std::string_view section) const {
  const std::string_view want = TrimBlanks(section);
  // The first match wins; Get and Set do not reach a second section of the same name.
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const auto name = SectionHeader(lines_[i].text);
    if (name && EqualsIgnoreAsciiCase(*name, want)) return i;
  }
  return std::nullopt;
}

// Index just past the section: the next header's line, or lines_.size() for the last section.
std::size_t PrivateProfile::SectionEnd(std::size_t header) const {
  std::size_t i = header + 1;
  while (i < lines_.size() && !SectionHeader(lines_[i].text)) ++i;
  return i;
}

std::optional<std::size_t> PrivateProfile::FindKey(std::size_t header, std::string_view key) const {
  const std::string_view want = TrimBlanks(key);
  const std::size_t end = SectionEnd(header);
  for (std::size_t i = header + 1; i < end; ++i) {
    const auto kv = SplitKeyValue(lines_[i].text);
    if (kv && EqualsIgnoreAsciiCase(kv->key, want)) return i;
  }
  return std::nullopt;
}

std::optional<std::string> PrivateProfile::Get(std::string_view section, std::string_view key) const {
  const auto header = FindSection(section);
  if (!header) return std::nullopt;
  const auto line = FindKey(*header, key);
  if (!line) return std::nullopt;
  // FindKey returns only lines that split, so the result can be dereferenced unchecked.
  return Unquote(SplitKeyValue(lines_[*line].text)->value);
}

std::string PrivateProfile::GetString(std::string_view section, std::string_view key,
                                      std::string_view fallback) const {
  auto v = Get(section, key);
  return v ? std::move(*v) : std::string(fallback);
}

int32_t PrivateProfile::GetInt(std::string_view section, std::string_view key, int32_t fallback) const {
  const auto v = Get(section, key);
  if (!v) return fallback;
  // Blanks inside quotes survive Get and are trimmed here.
  std::string_view s = TrimBlanks(*v);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int64_t n = 0;
  for (char c : s) {
    // Parsing stops at the first character that is not a digit: "12abc" gives 12 and "abc" gives
    // 0. The fallback is for a missing key, not for bad text.
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    if (n > (int64_t{1} << 32)) break;  // wraps like the 32-bit original, without overflow
  }
  // Going through uint32_t keeps the low 32 bits: 4294967295 becomes -1.
  return static_cast<int32_t>(static_cast<uint32_t>(negative ? -n : n));
}

// The first line that has an ending decides, so lines added to a CRLF file also end in CRLF.
std::string PrivateProfile::NewLineEnding() const {
  for (const Line& l : lines_)
    if (!l.eol.empty()) return l.eol;
  return "\n";
}

void PrivateProfile::Set(std::string_view section, std::string_view key, std::string_view text) {
  const std::string value = OneLine(text);
  const std::string eol = NewLineEnding();
  const auto header = FindSection(section);
  if (!header) {
    // Without an ending on the old last line, the new header would run on from it and not be
    // recognised.
    if (!lines_.empty() && lines_.back().eol.empty()) lines_.back().eol = eol;
    lines_.push_back({"[" + std::string(TrimBlanks(section)) + "]", eol});
    lines_.push_back({std::string(TrimBlanks(key)) + "=" + value, eol});
    dirty_ = true;
    return;
  }
  if (const auto line = FindKey(*header, key)) {
    Line& l = lines_[*line];
    const auto kv = SplitKeyValue(l.text);
    // An equal value leaves dirty_ alone, so Save can skip the write. The comparison is with the
    // raw value, quotes included.
    if (kv->value == value) return;
    // The key's spelling and the spacing around '=' stay: "Key = 5" set to 7 becomes "Key = 7".
    l.text = l.text.substr(0, kv->valueStart) + value;
    dirty_ = true;
    return;
  }
  // New key after the section's last non-blank line.
  std::size_t insertAt = SectionEnd(*header);
  while (insertAt > *header + 1 && TrimBlanks(lines_[insertAt - 1].text).empty()) --insertAt;
  // insertAt is at least one past the header, so the line before it exists; it may be the file's
  // last and lack an ending.
  if (lines_[insertAt - 1].eol.empty()) lines_[insertAt - 1].eol = eol;
  // Blank lines that part this section from the next stay below the new key.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt),
                Line{std::string(TrimBlanks(key)) + "=" + value, eol});
  dirty_ = true;
}

void PrivateProfile::SetInt(std::string_view section, std::string_view key, int32_t value) {
  Set(section, key, std::to_string(value));
}

void PrivateProfile::RemoveKey(std::string_view section, std::string_view key) {
  const auto header = FindSection(section);
  if (!header) return;
  if (const auto line = FindKey(*header, key)) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*line));
    dirty_ = true;
  }
}

std::vector<std::string> PrivateProfile::SectionNames() const {
  std::vector<std::string> names;
  for (const Line& l : lines_)
    if (const auto n = SectionHeader(l.text)) names.emplace_back(*n);
  return names;
}

// Pairs come in file order with quotes removed, and repeated keys are all kept. A missing section
// and an empty one both give an empty list.
std::vector<std::pair<std::string, std::string>> PrivateProfile::Section(std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> out;
  const auto header = FindSection(section);
  if (!header) return out;
  const std::size_t end = SectionEnd(*header);
  for (std::size_t i = *header + 1; i < end; ++i)
    if (const auto kv = SplitKeyValue(lines_[i].text)) out.emplace_back(kv->key, Unquote(kv->value));
  return out;
}

bool PrivateProfile::HasSection(std::string_view section) const { return FindSection(section).has_value(); }

std::string PrivateProfile::Text() const {
  std::string out;
  for (const Line& l : lines_) out += l.text + l.eol;
  return out;
}

bool PrivateProfile::Save() const { return Save(path_); }

bool PrivateProfile::Save(const std::filesystem::path& path) const {
  std::error_code ec;
  // The write is skipped only for the profile's own path, unchanged and still on disk; a file
  // deleted since loading is written again.
  if (path == path_ && !dirty_ && std::filesystem::exists(path, ec)) return true;
  return ReplaceFileContents(path, Text()).ok();
}

std::string ReadProfileString(const std::filesystem::path& file, std::string_view section,
                              std::string_view key, std::string_view fallback) {
  return PrivateProfile::Load(file).GetString(section, key, fallback);
}

int32_t ReadProfileInt(const std::filesystem::path& file, std::string_view section,
                       std::string_view key, int32_t fallback) {
  return PrivateProfile::Load(file).GetInt(section, key, fallback);
}

bool WriteProfileString(const std::filesystem::path& file, std::string_view section,
                        std::string_view key, std::string_view value) {
  // Loading first carries the file's other lines through the save.
  PrivateProfile p = PrivateProfile::Load(file);
  p.Set(section, key, value);
  return p.Save();
}

}  // namespace quaverly
