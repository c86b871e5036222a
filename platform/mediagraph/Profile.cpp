/*
 * Reads Windows Media profiles, from a file or from memory, into Profile values. The UTF-16 bytes
 * are turned into UTF-8, a small scanner hands out the XML tags one by one, and ParseProfile fills
 * in the stream whose element is currently open. The result is checked as a whole at the end, so
 * callers get a usable profile or none. ProfileManager puts a fixed list of built-in names and
 * HRESULT codes on top of this.
 */
#include "Profile.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>

#include "common/Text.h"

namespace quaverly::mediagraph {
namespace {

// Decodes little-endian units, so the bytes 3C 00 give '<'. Decoding ends at a zero unit, and an
// odd last byte is ignored.
std::string Utf16ToUtf8(std::string_view bytes) {
  std::string out;
  size_t i = 0;
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE) i = 2;
  auto unit = [&bytes](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8));
  };
  for (; i + 1 < bytes.size(); i += 2) {
    uint32_t c = unit(i);
    if (c == 0) break;
    // A high and a low surrogate form one character and use up two units: D83D DE00 gives 0x10000
    // + 0xF400 + 0x200 = 0x1F600.
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    } else if (c >= 0xD800 && c < 0xE000) {
      // A surrogate without its partner becomes the replacement character. Just this unit is
      // consumed, so the next one is decoded on its own.
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // Two bytes carry 5 and 6 bits: 0xE9 becomes C3 A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Works in one pass and never looks at its own output, so "&amp;lt;" gives "&lt;" and not "<".
// Numeric references and unknown entities stay as they are.
std::string Unescape(std::string_view v) {
  static const std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (size_t i = 0; i < v.size();) {
    bool matched = false;
    for (const auto& [name, c] : kEntities) {
      if (v.substr(i, name.size()) == name) {
        out += c;
        i += name.size();
        matched = true;
        break;
      }
    }
    if (!matched) out += v[i++];
  }
  return out;
}

// One tag. A self-closing tag comes out as a single opening one, without a closing one after it.
struct Element {
  std::string name;
  std::map<std::string, std::string> attributes;
  bool closing = false;
};

// Walks the elements of an XML text; enough for profiles (no DTDs, CDATA).
class XmlScanner {
 public:
  // Keeps a view, so the text must outlive the scanner.
  explicit XmlScanner(std::string_view text) : text_(text) {}
  // Moves to the next tag and replaces e completely. It returns false at the end of the text and
  // also at a tag it cannot read, and the caller cannot tell these apart.
  bool Next(Element& e) {
    for (;;) {
      pos_ = text_.find('<', pos_);
      if (pos_ == std::string_view::npos) return false;
      if (text_.substr(pos_, 4) == "<!--") {
        pos_ = text_.find("-->", pos_);
        if (pos_ == std::string_view::npos) return false;
        continue;
      }
      if (text_.substr(pos_, 2) == "<?" || text_.substr(pos_, 2) == "<!") {
        pos_ = text_.find('>', pos_);
        if (pos_ == std::string_view::npos) return false;
        continue;
      }
      break;
    }
    const size_t end = text_.find('>', pos_);
    if (end == std::string_view::npos) return false;
    std::string_view tag = text_.substr(pos_ + 1, end - pos_ - 1);
    pos_ = end + 1;
    e = Element{};
    if (!tag.empty() && tag[0] == '/') {
      e.closing = true;
      tag.remove_prefix(1);
    }
    size_t i = 0;
    while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i])) && tag[i] != '/') ++i;
    // Tag and attribute names are lowered here, so callers must look them up in lower case. Values
    // keep their case.
    e.name = AsciiLower(std::string(tag.substr(0, i)));
    while (i < tag.size()) {
      while (i < tag.size() && (std::isspace(static_cast<unsigned char>(tag[i])) || tag[i] == '/')) ++i;
      const size_t nameStart = i;
      while (i < tag.size() && tag[i] != '=' && !std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
      const std::string name = AsciiLower(std::string(tag.substr(nameStart, i - nameStart)));
      while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
      // A name without a value is dropped, and scanning goes on with the next one.
      if (i >= tag.size() || tag[i] != '=') continue;
      ++i;
      while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
      if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) return false;
      // The value runs to the same kind of quote, so the other kind may appear inside it.
      const char quote = tag[i++];
      const size_t close = tag.find(quote, i);
      if (close == std::string_view::npos) return false;
      e.attributes[name] = Unescape(tag.substr(i, close - i));
      i = close + 1;
    }
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// Missing, unreadable and out-of-range values all give 0, which lets ParseProfile reject absent
// required fields with its range checks. Text after the leading digits is ignored.
int64_t Number(const std::map<std::string, std::string>& a, const char* key) {
  const auto it = a.find(key);
  if (it == a.end()) return 0;
  try {
    return std::stoll(it->second);
  } catch (...) {
    return 0;
  }
}

// Clamps instead of wrapping, so a huge value stays huge and keeps its sign.
int Int(const std::map<std::string, std::string>& a, const char* key) {
  return static_cast<int>(std::clamp<int64_t>(Number(a, key), INT32_MIN, INT32_MAX));
}

std::string Text(const std::map<std::string, std::string>& a, const char* key) {
  const auto it = a.find(key);
  return it == a.end() ? std::string() : it->second;
}

// Written in lower case because the attribute is lowered before the comparison.
constexpr std::string_view kAudioMajor = "{73647561-0000-0010-8000-00aa00389b71}";
constexpr std::string_view kVideoMajor = "{73646976-0000-0010-8000-00aa00389b71}";

}  // namespace

// Returns the first match. The pointer goes stale when the streams vector changes.
const ProfileStream* Profile::StreamByNumber(int number) const {
  for (const auto& s : streams)
    if (s.number == number) return &s;
  return nullptr;
}

// Removes every stream with this number and tells whether there was one.
bool Profile::RemoveStreamByNumber(int number) {
  return std::erase_if(streams, [number](const ProfileStream& s) { return s.number == number; }) > 0;
}

std::optional<Profile> ParseProfile(std::string_view utf16Bytes) {
  if (utf16Bytes.size() > kMaxProfileBytes) return std::nullopt;
  const std::string text = Utf16ToUtf8(utf16Bytes);
  XmlScanner scanner(text);
  Element e;
  Profile profile;
  bool seenProfile = false;
  // Points at the stream whose element is open. Adding a stream can move the vector's elements, so
  // it is set again right after each addition.
  ProfileStream* stream = nullptr;
  while (scanner.Next(e)) {
    const auto& a = e.attributes;
    if (e.name == "profile" && !e.closing) {
      seenProfile = true;
      profile.version = static_cast<uint32_t>(Number(a, "version"));
      profile.name = Text(a, "name");
      profile.description = Text(a, "description");
    } else if (!seenProfile) {
      continue;
    } else if (e.name == "streamconfig") {
      if (e.closing) {
        stream = nullptr;
        continue;
      }
      const std::string major = AsciiLower(Text(a, "majortype"));
      // One stream of another kind rejects the whole profile.
      if (major != kAudioMajor && major != kVideoMajor) return std::nullopt;
      profile.streams.emplace_back();
      stream = &profile.streams.back();
      stream->video = major == kVideoMajor;
      stream->number = Int(a, "streamnumber");
      stream->name = Text(a, "streamname");
      stream->inputName = Text(a, "inputname");
      stream->bitrate = Int(a, "bitrate");
      stream->bufferWindow = Int(a, "bufferwindow");
      stream->language = Text(a, "rfc1766langid");
      // Absent attributes were read as 0, so they fail here too.
      if (stream->number < 1 || stream->number > 127 || stream->bitrate <= 0) return std::nullopt;
    } else if (!stream || e.closing) {
      continue;
    } else if (e.name == "waveformatex") {
      stream->formatTag = Int(a, "wformattag");
      stream->channels = Int(a, "nchannels");
      stream->sampleRate = Int(a, "nsamplespersec");
      stream->avgBytesPerSec = Int(a, "navgbytespersec");
      stream->blockAlign = Int(a, "nblockalign");
      stream->bitsPerSample = Int(a, "wbitspersample");
      stream->codecData = Text(a, "codecdata");
    } else if (e.name == "videomediaprops") {
      stream->maxKeyFrameSpacing = Number(a, "maxkeyframespacing");
      stream->quality = Int(a, "quality");
    } else if (e.name == "videoinfoheader") {
      stream->avgTimePerFrame = Number(a, "avgtimeperframe");
    } else if (e.name == "bitmapinfoheader") {
      stream->width = Int(a, "biwidth");
      stream->height = Int(a, "biheight");
      stream->bitCount = Int(a, "bibitcount");
      stream->fourcc = Text(a, "bicompression");
    }
  }
  if (!seenProfile || profile.streams.empty()) return std::nullopt;
  // Has to wait for the end of the scan, because these fields come from elements nested inside the
  // stream's own.
  for (const auto& s : profile.streams) {
    if (!s.video && (s.channels < 1 || s.channels > 2 || s.sampleRate <= 0)) return std::nullopt;
    if (s.video && (s.width <= 0 || s.height <= 0 || s.avgTimePerFrame <= 0)) return std::nullopt;
  }
  return profile;
}

std::optional<Profile> ReadProfileFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // The length is measured first, so an oversized file is turned away before memory is taken for
  // it.
  in.seekg(0, std::ios::end);
  const std::streamoff length = in.tellg();
  if (length < 0 || static_cast<uint64_t>(length) > kMaxProfileBytes) return std::nullopt;
  in.seekg(0);
  std::string data(static_cast<size_t>(length), '\0');
  // A short read counts as failure. An empty file passes this point, but ParseProfile finds no
  // profile in it.
  if (!in.read(data.data(), length)) return std::nullopt;
  return ParseProfile(data);
}

const std::vector<std::string>& ProfileManager::BuiltInNames() {
  static const std::vector<std::string> kNames = {"PROFILE_AV7", "PROFILE_AV8", "PROFILE_AV9"};
  return kNames;
}

HRESULT ProfileManager::SetSystemProfileVersion(uint32_t version) {
  if (version != kProfileVersion8 && version != kProfileVersion9) return E_INVALIDARG;
  version_ = version;
  return S_OK;
}

HRESULT ProfileManager::GetSystemProfileCount(uint32_t* count) const {
  if (!count) return E_POINTER;
  *count = static_cast<uint32_t>(BuiltInNames().size());
  return S_OK;
}

// The index follows the order of BuiltInNames. A listed profile whose file is missing or does not
// parse gives the file-not-found code, and the caller's profile stays untouched on failure.
HRESULT ProfileManager::LoadSystemProfile(uint32_t index, Profile* profile) const {
  if (!profile) return E_POINTER;
  if (index >= BuiltInNames().size()) return E_INVALIDARG;
  auto p = LoadBuiltIn(BuiltInNames()[index]);
  if (!p) return HRESULT_FILE_NOT_FOUND;
  *profile = std::move(*p);
  return S_OK;
}

HRESULT ProfileManager::LoadProfileByData(std::string_view utf16Bytes, Profile* profile) const {
  if (!profile) return E_POINTER;
  auto p = ParseProfile(utf16Bytes);
  if (!p) return E_INVALIDARG;
  *profile = std::move(*p);
  return S_OK;
}

std::optional<Profile> ProfileManager::LoadBuiltIn(const std::string& name) const {
  const auto& names = BuiltInNames();
  // Just listed names are made into a path, so other text never reaches the file system.
  if (std::find(names.begin(), names.end(), name) == names.end()) return std::nullopt;
  return ReadProfileFile(folder_ / (name + ".prx"));
}

}  // namespace quaverly::mediagraph
