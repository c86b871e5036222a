#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quaverly {

// An INI text file with the semantics of the Windows private-profile
// functions: sections and keys match case-insensitively, the first match
// wins, values are trimmed and lose one pair of surrounding quotes, and an
// update rewrites only the affected line so that the rest of the file
// (comments, order, line endings, unknown keys) stays byte for byte.
class PrivateProfile {
 public:
  // Reads `path`; a missing or unreadable file gives an empty profile that
  // Save() creates.
  static PrivateProfile Load(const std::filesystem::path& path);
  static PrivateProfile FromText(std::string_view text);

  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  std::string GetString(std::string_view section, std::string_view key, std::string_view fallback) const;
  // Leading decimal integer of the value (optional sign, digits); a value
  // that does not start with one reads 0; a missing key gives `fallback`.
  int32_t GetInt(std::string_view section, std::string_view key, int32_t fallback) const;

  // A line break in `value` becomes a blank (a carriage return is dropped).
  void Set(std::string_view section, std::string_view key, std::string_view value);
  void SetInt(std::string_view section, std::string_view key, int32_t value);
  void RemoveKey(std::string_view section, std::string_view key);

  std::vector<std::string> SectionNames() const;
  // Key/value pairs of a section in file order.
  std::vector<std::pair<std::string, std::string>> Section(std::string_view section) const;
  bool HasSection(std::string_view section) const;

  std::string Text() const;
  // Writes the file through a temporary file and a rename; false when the
  // folder is not writable. Does not touch the file when nothing changed.
  bool Save() const;
  bool Save(const std::filesystem::path& path) const;

  const std::filesystem::path& path() const { return path_; }

 private:
  struct Line {
    std::string text;  // without the line ending
    std::string eol;   // "\n", "\r\n" or "" for a last line without one
  };
  std::optional<std::size_t> FindSection(std::string_view section) const;
  // Index of the first line after the section's header that belongs to the
  // next section (or the end of the file).
  std::size_t SectionEnd(std::size_t header) const;
  std::optional<std::size_t> FindKey(std::size_t header, std::string_view key) const;
  std::string NewLineEnding() const;

  std::filesystem::path path_;
  std::vector<Line> lines_;
  bool dirty_ = false;
};

// Convenience forms of the Windows calls: each one loads, reads or updates,
// and saves the file.
std::string ReadProfileString(const std::filesystem::path& file, std::string_view section,
                              std::string_view key, std::string_view fallback);
int32_t ReadProfileInt(const std::filesystem::path& file, std::string_view section,
                       std::string_view key, int32_t fallback);
bool WriteProfileString(const std::filesystem::path& file, std::string_view section,
                        std::string_view key, std::string_view value);

}  // namespace quaverly
