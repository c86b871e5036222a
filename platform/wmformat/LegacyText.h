// Legacy 8-bit tag text: ID3v1 fields and ID3v2 Latin-1 frames. Chinese
// Windows tools fill them with GBK bytes, so they are decoded with a
// configurable code page (the "LegacyCodePage" setting).
#pragma once
#include <string>
#include <string_view>

namespace quaverly::wm {

// The default for a locale name such as "zh_CN.UTF-8": "GB18030" for a
// Chinese locale, else "ISO-8859-1".
std::string DefaultLegacyCodePage(std::string_view localeName);

// The default for the process's LC_ALL / LC_CTYPE / LANG.
std::string DefaultLegacyCodePage();

// Makes a code page the one in use while it lives; the application holds
// one, from its settings (tests make their own). Takes an iconv name
// ("GB18030", "CP1252", ...); unknown or empty names give ISO-8859-1.
class LegacyCodePageScope {
 public:
  explicit LegacyCodePageScope(const std::string& name);
  ~LegacyCodePageScope();
  LegacyCodePageScope(const LegacyCodePageScope&) = delete;
  LegacyCodePageScope& operator=(const LegacyCodePageScope&) = delete;

  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// The code page in use: the newest living scope's, else ISO-8859-1 (what
// TagLib reads without our handlers).
std::string LegacyCodePage();

// Legacy bytes to UTF-8 with the code page in use; bytes it cannot decode
// are read as ISO-8859-1.
std::string DecodeLegacyText(std::string_view bytes);
// UTF-8 to the code page in use, for the ID3v1 copy of a file that already
// has one; characters it cannot hold become "?".
std::string EncodeLegacyText(std::string_view utf8);

// Makes TagLib's ID3v1 and ID3v2 Latin-1 text go through the code page in
// use. A process-wide hook of TagLib's: set once at start-up; safe to call
// again.
void InstallLegacyTextHandlers();

}  // namespace quaverly::wm
