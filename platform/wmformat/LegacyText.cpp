/*
 * Converts tag text between UTF-8 and an 8-bit code page, and hooks that conversion into TagLib.
 * Scopes register themselves in a process-wide list, and each conversion asks that list for the
 * current code page, so a new scope takes effect without reinstalling the handlers. Decoding and
 * encoding go through iconv, with a fallback that always yields some text.
 */
#include "wmformat/LegacyText.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <iconv.h>
#include <mutex>
#include <optional>

#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>

#include "common/InstalledObjects.h"
#include "common/Utf8.h"

namespace quaverly::wm {
namespace {

constexpr const char* kLatin1 = "ISO-8859-1";

// The living scopes. Process-wide because TagLib's handlers, which read
// the code page, are.
constinit InstalledObjects<const LegacyCodePageScope> gScopes;

std::string LocaleName() {
  // The first variable that is set and not empty wins, which is the order POSIX gives them.
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return v;
  }
  return "";
}

class Iconv {
 public:
  Iconv(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  // iconv_open reports failure as -1, not null, so the destructor must test this before closing.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Converts with iconv; nullopt when the converter cannot be made or the
// input does not convert.
std::optional<std::string> Convert(std::string_view in, const std::string& to, const std::string& from) {
  Iconv cd(to, from);
  if (!cd.ok()) return std::nullopt;
  // A first guess at the size: 3 input bytes get 20. The loop below doubles it when iconv runs out
  // of room.
  std::string out(in.size() * 4 + 8, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  std::size_t written = 0;
  while (srcLeft > 0) {
    // Taken afresh on each pass, since resize may move the buffer. iconv has already advanced src
    // and srcLeft, so the conversion resumes where it stopped.
    char* dst = out.data() + written;
    std::size_t dstLeft = out.size() - written;
    const std::size_t rc = iconv(cd.get(), &src, &srcLeft, &dst, &dstLeft);
    written = out.size() - dstLeft;
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno != E2BIG) return std::nullopt;
    out.resize(out.size() * 2);
  }
  out.resize(written);
  return out;
}

bool IsLatin1(const std::string& name) {
  return name.empty() || name == kLatin1 || name == "ISO8859-1" || name == "LATIN1";
}

// ID3v1 and ID3v2 Latin-1 frames hand their raw bytes here.
TagLib::String ParseLegacy(const TagLib::ByteVector& data) {
  // Fields are NUL-padded; the text ends at the first NUL.
  std::string_view bytes(data.data(), data.size());
  bytes = bytes.substr(0, bytes.find('\0'));
  return TagLib::String(DecodeLegacyText(bytes), TagLib::String::UTF8);
}

class Id3v1Handler final : public TagLib::ID3v1::StringHandler {
 public:
  TagLib::String parse(const TagLib::ByteVector& data) const override { return ParseLegacy(data); }
  TagLib::ByteVector render(const TagLib::String& s) const override {
    const std::string bytes = EncodeLegacyText(s.to8Bit(true));
    return TagLib::ByteVector(bytes.data(), static_cast<unsigned>(bytes.size()));
  }
};

class Id3v2Latin1Handler final : public TagLib::ID3v2::Latin1StringHandler {
 public:
  TagLib::String parse(const TagLib::ByteVector& data) const override { return ParseLegacy(data); }
};

}  // namespace

std::string DefaultLegacyCodePage(std::string_view localeName) {
  // A name shorter than two characters, or an empty one, compares unequal and gives ISO-8859-1.
  return localeName.substr(0, 2) == "zh" ? "GB18030" : kLatin1;
}

std::string DefaultLegacyCodePage() { return DefaultLegacyCodePage(LocaleName()); }

// Converting one letter tests whether iconv knows the name. The name is settled before the scope
// registers, so LegacyCodePage never returns one that failed this test.
LegacyCodePageScope::LegacyCodePageScope(const std::string& name)
    : name_(name.empty() || !Convert("a", "UTF-8", name) ? std::string(kLatin1) : name) {
  gScopes.Add(this);
}

LegacyCodePageScope::~LegacyCodePageScope() { gScopes.Remove(this); }

std::string LegacyCodePage() {
  const LegacyCodePageScope* scope = gScopes.Current();
  return scope ? scope->name() : std::string(kLatin1);
}

std::string DecodeLegacyText(std::string_view bytes) {
  const std::string codePage = LegacyCodePage();
  if (!IsLatin1(codePage)) {
    if (auto text = Convert(bytes, "UTF-8", codePage)) return *text;
  }
  return Latin1ToUtf8(bytes);
}

std::string EncodeLegacyText(std::string_view utf8) {
  const std::string codePage = LegacyCodePage();
  const std::string to = (IsLatin1(codePage) ? std::string(kLatin1) : codePage) + "//TRANSLIT";
  if (auto bytes = Convert(utf8, to, "UTF-8")) return *bytes;
  std::string ascii;
  // Keeps ASCII and writes one "?" per multi-byte character: the lead byte gives the mark and
  // continuation bytes are skipped, so C3 A9 becomes a single "?".
  for (unsigned char c : utf8)
    if (c < 0x80) ascii += static_cast<char>(c);
    else if ((c & 0xC0) != 0x80) ascii += '?';
  return ascii;
}

void InstallLegacyTextHandlers() {
  // TagLib keeps the pointers for the rest of the process.
  static const Id3v1Handler v1;
  static const Id3v2Latin1Handler v2;
  static std::once_flag once;
  std::call_once(once, [] {
    TagLib::ID3v1::Tag::setStringHandler(&v1);
    TagLib::ID3v2::Tag::setLatin1StringHandler(&v2);
  });
}

}  // namespace quaverly::wm
