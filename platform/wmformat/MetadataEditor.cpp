/*
 * Reads and writes the tags of an audio file by attribute name. Open picks a backend from the file
 * extension; each later call turns the name into a Field and hands it to that backend, which maps
 * it to the file's own tag format. Values travel as WmAttribute, a type with its raw bytes,
 * numbers being little-endian. Setting an attribute changes only the tags in memory, and Flush
 * writes them to disk. Apart from Close, calls made without a successfully opened file return
 * NS_E_INVALID_REQUEST.
 */
#include "wmformat/MetadataEditor.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include <taglib/asffile.h>
#include <taglib/asftag.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/mpegheader.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include "common/Text.h"
#include "wmformat/Id3v2Frames.h"
#include "wmformat/LegacyText.h"

// Attribute names and where each kind of file keeps them:
//
//   name            WMA (ASF)                    MP3 (ID3v2, else ID3v1)   Ogg Vorbis
//   Title           content description title    TIT2 / title              TITLE
//   Author          content description author   TPE1 / artist             ARTIST
//   Description     content description text,    COMM (no description)     DESCRIPTION, else
//                   else a "Description"         / comment                 COMMENT
//                   attribute
//   WM/AlbumTitle   WM/AlbumTitle                TALB / album              ALBUM
//   WM/Year         WM/Year                      TDRC (TYER) / year        DATE
//   WM/Genre        WM/Genre                     TCON / genre              GENRE
//   WM/Track and    WM/TrackNumber, else the     TRCK / track              TRACKNUMBER
//   WM/TrackNumber  0-based WM/Track plus one
//   Duration        QWORD, 100-ns units, from the audio properties (read-only)
//   Bitrate         DWORD, bit/s, from the audio properties (read-only)
//   anything else   the ASF attribute as stored  not found                 not found
//
// Texts are strings (UTF-8). Both track names read as the same 1-based
// number, as text; writing either one sets it (for WMA both attributes,
// kept consistent). An empty text removes the attribute. MP3 files are
// written as ID3v2.3 with UTF-16 text, plus an ID3v1 copy only when the
// file already had one; ID3v1 and Latin-1 frames are read through the
// legacy code page.

namespace quaverly::wm {
namespace {

enum class Field { kTitle, kAuthor, kDescription, kAlbum, kYear, kGenre, kTrack, kDuration, kBitrate, kOther };

// Matches the exact spelling, case included. A name outside the table becomes kOther, and the
// backend then needs the name itself, which is why Get and Set take both.
Field FieldOf(const std::string& name) {
  static constexpr std::pair<const char*, Field> kNames[] = {
      {"Title", Field::kTitle},       {"Author", Field::kAuthor},         {"Description", Field::kDescription},
      {"WM/AlbumTitle", Field::kAlbum}, {"WM/Year", Field::kYear},        {"WM/Genre", Field::kGenre},
      {"WM/Track", Field::kTrack},    {"WM/TrackNumber", Field::kTrack}, {"Duration", Field::kDuration},
      {"Bitrate", Field::kBitrate},
  };
  for (const auto& [n, f] : kNames)
    if (name == n) return f;
  return Field::kOther;
}

std::string Utf8(const TagLib::String& s) { return s.to8Bit(true); }
TagLib::String FromUtf8(const std::string& s) { return TagLib::String(s, TagLib::String::UTF8); }

// An empty text counts as absent, so the editor reports ASF_E_NOTFOUND instead of returning an
// empty string.
std::optional<WmAttribute> TextAttribute(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return WmAttribute::String(text);
}

std::optional<WmAttribute> TrackAttribute(uint64_t number) {
  if (number == 0) return std::nullopt;
  return WmAttribute::String(std::to_string(number));
}

// A count at the start of a tag text (track, year): 0 when there is none.
uint64_t CountOf(const std::string& text) {
  // Wraps the text as a string attribute so that it is parsed by the same rule as values passed to
  // Set.
  uint64_t n = 0;
  return WmAttribute::String(text).Number(n) ? n : 0;
}

}  // namespace

// One kind of file: reads and writes the mapped names.
class TagBackend {
 public:
  virtual ~TagBackend() = default;
  // Must be true before Get or Set is called: the ASF and Vorbis backends dereference the file's
  // tag without a further check.
  virtual bool valid() const = 0;
  virtual std::optional<WmAttribute> Get(Field field, const std::string& name) = 0;
  // Changes the tags in memory only; nothing reaches the file until Save.
  virtual HRESULT Set(Field field, const std::string& name, const WmAttribute& value) = 0;
  virtual bool Save() = 0;
  virtual const TagLib::AudioProperties* audio() = 0;

 protected:
  static std::optional<WmAttribute> FromProperties(Field field, const TagLib::AudioProperties* p) {
    if (!p) return std::nullopt;
    // Milliseconds times 10,000 gives 100-ns units: 180,000 ms become 1,800,000,000. The value is
    // widened to 64 bits first, as a 32-bit int would overflow after about 214 seconds.
    if (field == Field::kDuration && p->lengthInMilliseconds() > 0)
      return WmAttribute::Qword(static_cast<uint64_t>(p->lengthInMilliseconds()) * 10'000);
    // TagLib reports kbit/s, so 192 is returned as 192,000.
    if (field == Field::kBitrate && p->bitrate() > 0)
      return WmAttribute::Dword(static_cast<uint32_t>(p->bitrate()) * 1000);
    return std::nullopt;
  }
};

namespace {

// ---------------------------------------------------------------- WMA (ASF)

class AsfBackend final : public TagBackend {
 public:
  explicit AsfBackend(const std::string& path) : file_(path.c_str()) {}
  bool valid() const override { return file_.isValid() && file_.tag(); }
  const TagLib::AudioProperties* audio() override { return file_.audioProperties(); }

  std::optional<WmAttribute> Get(Field field, const std::string& name) override {
    TagLib::ASF::Tag& tag = *file_.tag();
    switch (field) {
      case Field::kTitle: return TextAttribute(Utf8(tag.title()));
      case Field::kAuthor: return TextAttribute(Utf8(tag.artist()));
      case Field::kDescription:
        if (!tag.comment().isEmpty()) return TextAttribute(Utf8(tag.comment()));
        return Stored("Description");
      case Field::kAlbum: return Stored("WM/AlbumTitle");
      case Field::kYear: return Stored("WM/Year");
      case Field::kGenre: return Stored("WM/Genre");
      case Field::kTrack: {
        uint64_t n = 0;
        // A 1-based WM/TrackNumber above zero wins. If it is missing, zero or not a number, the
        // 0-based WM/Track is used, so a stored 4 reads as track 5.
        if (auto a = Stored("WM/TrackNumber"); a && a->Number(n) && n > 0) return TrackAttribute(n);
        if (auto a = Stored("WM/Track"); a && a->Number(n)) return TrackAttribute(n + 1);
        return std::nullopt;
      }
      case Field::kDuration:
      case Field::kBitrate: return FromProperties(field, file_.audioProperties());
      case Field::kOther: return Stored(name);
    }
    return std::nullopt;
  }

  HRESULT Set(Field field, const std::string& name, const WmAttribute& value) override {
    // SetField checks a value before it changes anything, and aliases go only after success, so a
    // refused value leaves the tag as it was.
    const HRESULT hr = SetField(field, name, value);
    // Other programs keep the same field under names of their own beside
    // the standard ones ("title", a second "Author", "date", ...); players
    // that read those would go on showing the old value.
    if (!Failed(hr)) RemoveAliases(field);
    return hr;
  }

  bool Save() override { return file_.save(); }

 private:
  void RemoveAliases(Field field) {
    static constexpr std::pair<Field, const char*> kAliases[] = {
        {Field::kTitle, "title"},         {Field::kAuthor, "author"},       {Field::kAuthor, "artist"},
        {Field::kDescription, "comment"}, {Field::kDescription, "description"},
        {Field::kAlbum, "album"},         {Field::kAlbum, "wm/albumtitle"}, {Field::kYear, "date"},
        {Field::kYear, "year"},           {Field::kYear, "wm/year"},        {Field::kGenre, "genre"},
        {Field::kGenre, "wm/genre"},      {Field::kTrack, "track"},         {Field::kTrack, "tracknumber"},
        {Field::kTrack, "wm/track"},      {Field::kTrack, "wm/tracknumber"},
    };
    // The names this editor itself writes the field under stay.
    static constexpr std::pair<Field, const char*> kOwn[] = {
        {Field::kAlbum, "WM/AlbumTitle"}, {Field::kYear, "WM/Year"},         {Field::kGenre, "WM/Genre"},
        {Field::kTrack, "WM/Track"},      {Field::kTrack, "WM/TrackNumber"},
    };
    TagLib::ASF::Tag& tag = *file_.tag();
    // Keys are collected first and removed afterwards, because removing an entry during the loop
    // would invalidate the map iterator.
    std::vector<TagLib::String> doomed;
    for (const auto& [key, values] : tag.attributeListMap()) {
      const std::string name = Utf8(key);
      const std::string lower = AsciiLower(name);
      // Aliases match in any letter case, while the editor's own names must match exactly: for the
      // year, "wm/year" and "DATE" are removed but "WM/Year" stays. Title, author and description
      // have no own names, since they live outside the attribute list, so even an attribute
      // spelled "Title" is removed.
      const bool alias = std::any_of(std::begin(kAliases), std::end(kAliases),
                                     [&](const auto& a) { return a.first == field && lower == a.second; });
      const bool own = std::any_of(std::begin(kOwn), std::end(kOwn),
                                   [&](const auto& o) { return o.first == field && name == o.second; });
      if (alias && !own) doomed.push_back(key);
    }
    for (const TagLib::String& key : doomed) tag.removeItem(key);
  }

  HRESULT SetField(Field field, const std::string& name, const WmAttribute& value) {
    TagLib::ASF::Tag& tag = *file_.tag();
    // The limit below allows 32,766 UTF-16 units. They take 65,532 bytes, or 65,534 with a
    // two-byte terminator; one more unit would need 65,536 and no longer fit a 16-bit length.
    const std::string text = value.Text();
    // The content description object stores 16-bit lengths of UTF-16 text.
    const bool fitsDescription = FromUtf8(text).size() < 0x7FFF;
    switch (field) {
      case Field::kTitle:
        if (!fitsDescription) return E_INVALIDARG;
        tag.setTitle(FromUtf8(text));
        return S_OK;
      case Field::kAuthor:
        if (!fitsDescription) return E_INVALIDARG;
        tag.setArtist(FromUtf8(text));
        return S_OK;
      case Field::kDescription:
        if (!fitsDescription) return E_INVALIDARG;
        tag.setComment(FromUtf8(text));
        // Get falls back to this attribute when the description is empty, so it must not outlive a
        // cleared description.
        tag.removeItem("Description");
        return S_OK;
      case Field::kAlbum: return SetText("WM/AlbumTitle", text);
      case Field::kYear: return SetText("WM/Year", text);
      case Field::kGenre: return SetText("WM/Genre", text);
      case Field::kTrack: {
        uint64_t n = 0;
        // Only a value whose text is empty removes the track. A numeric 0 has the text "0" and is
        // refused, as is a number beyond 32 bits, because WM/Track is stored as a DWORD.
        if (!value.Number(n) || n == 0 || n > 0xFFFFFFFFu) {
          if (!text.empty()) return E_INVALIDARG;
          tag.removeItem("WM/TrackNumber");
          tag.removeItem("WM/Track");
          return S_OK;
        }
        // Track 5 is stored as the text "5" here and as the number 4 in WM/Track, matching how Get
        // reads the two.
        tag.setAttribute("WM/TrackNumber", TagLib::ASF::Attribute(FromUtf8(std::to_string(n))));
        tag.setAttribute("WM/Track", TagLib::ASF::Attribute(static_cast<unsigned int>(n - 1)));
        return S_OK;
      }
      case Field::kDuration:
      case Field::kBitrate: return E_INVALIDARG;
      case Field::kOther: return SetStored(name, value);
    }
    return E_INVALIDARG;
  }

  // Looks up one attribute and converts it without changing its kind. A name can hold several
  // values; only the first is returned.
  std::optional<WmAttribute> Stored(const std::string& name) {
    const auto& map = file_.tag()->attributeListMap();
    const auto it = map.find(FromUtf8(name));
    if (it == map.end() || it->second.isEmpty()) return std::nullopt;
    const TagLib::ASF::Attribute& a = it->second.front();
    WmAttribute out;
    switch (a.type()) {
      case TagLib::ASF::Attribute::UnicodeType: return WmAttribute::String(Utf8(a.toString()));
      case TagLib::ASF::Attribute::DWordType: return WmAttribute::Dword(a.toUInt());
      case TagLib::ASF::Attribute::QWordType: return WmAttribute::Qword(a.toULongLong());
      // A boolean is carried as four bytes like a DWORD, with only the type changed, which is the
      // width Number expects for it.
      case TagLib::ASF::Attribute::BoolType: out = WmAttribute::Dword(a.toBool() ? 1 : 0); out.type = kAttrBool; return out;
      case TagLib::ASF::Attribute::WordType: {
        const uint16_t v = a.toUShort();
        out.type = kAttrWord;
        // Low byte first, so 258 becomes 02 01.
        out.bytes = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        return out;
      }
      case TagLib::ASF::Attribute::BytesType:
      case TagLib::ASF::Attribute::GuidType: {
        const TagLib::ByteVector bytes = a.toByteVector();
        out.type = a.type() == TagLib::ASF::Attribute::GuidType ? kAttrGuid : kAttrBinary;
        out.bytes.assign(bytes.begin(), bytes.end());
        return out;
      }
    }
    return std::nullopt;
  }

  HRESULT SetText(const char* name, const std::string& text) {
    if (text.empty()) file_.tag()->removeItem(name);
    else file_.tag()->setAttribute(name, TagLib::ASF::Attribute(FromUtf8(text)));
    return S_OK;
  }

  // Writes an attribute outside the mapped names, keeping the type the caller gave. Numeric values
  // that hold too few bytes for their type are refused. Of these types, only a string can remove
  // the attribute, by being empty.
  HRESULT SetStored(const std::string& name, const WmAttribute& value) {
    if (name.empty()) return E_INVALIDARG;
    TagLib::ASF::Tag& tag = *file_.tag();
    uint64_t n = 0;
    switch (value.type) {
      case kAttrString: return SetText(name.c_str(), value.Text());
      case kAttrDword:
        if (!value.Number(n)) return E_INVALIDARG;
        // Number read exactly four bytes for this type, so the cast loses nothing; the WORD case
        // below works the same way with two.
        tag.setAttribute(FromUtf8(name), TagLib::ASF::Attribute(static_cast<unsigned int>(n)));
        return S_OK;
      case kAttrQword:
        if (!value.Number(n)) return E_INVALIDARG;
        tag.setAttribute(FromUtf8(name), TagLib::ASF::Attribute(static_cast<unsigned long long>(n)));
        return S_OK;
      case kAttrWord:
        if (!value.Number(n)) return E_INVALIDARG;
        tag.setAttribute(FromUtf8(name), TagLib::ASF::Attribute(static_cast<unsigned short>(n)));
        return S_OK;
      case kAttrBool:
        if (!value.Number(n)) return E_INVALIDARG;
        tag.setAttribute(FromUtf8(name), TagLib::ASF::Attribute(n != 0));
        return S_OK;
      case kAttrBinary:
        tag.setAttribute(FromUtf8(name),
                         TagLib::ASF::Attribute(TagLib::ByteVector(reinterpret_cast<const char*>(value.bytes.data()),
                                                                   static_cast<unsigned>(value.bytes.size()))));
        return S_OK;
      // GUID attributes can be read through Stored but not written, so they end in E_INVALIDARG.
      case kAttrGuid: break;
    }
    return E_INVALIDARG;
  }

  TagLib::ASF::File file_;
};

// ---------------------------------------------------------------- MP3

// The bit rate of a constant-rate MP3 is in every frame header. An average
// over the file (what TagLib gives when an "Info" frame is present) counts
// the encoder's padding and the Info frame too, so a short 192 kbit/s file
// would read as 195 or so. 0 when the file is not marked constant-rate.
int ConstantBitrateOf(TagLib::MPEG::File& file) {
  // A negative offset means that no MPEG frame was found.
  const auto offset = file.firstFrameOffset();
  if (offset < 0) return 0;
  const TagLib::MPEG::Header header(&file, offset, false);
  if (!header.isValid() || header.bitrate() <= 0) return 0;
  // The Info tag sits right after the side information; looking through
  // the frame's first bytes finds it for every version and channel layout.
  file.seek(offset);
  // In an MPEG-1 stereo frame, 32 bytes of side information follow the 4-byte header, so "Info"
  // starts at byte 36 and ends before byte 40, well within these 64.
  const TagLib::ByteVector start = file.readBlock(64);
  const int at = start.find("Info");
  // A match before byte 4 would lie in the frame header itself, and find gives -1 when the marker
  // is absent; both yield 0, and the caller then uses the average rate.
  return at >= 4 ? header.bitrate() : 0;
}

class MpegBackend final : public TagBackend {
 public:
  explicit MpegBackend(const std::string& path) : file_(path.c_str()) {}
  bool valid() const override { return file_.isValid(); }
  const TagLib::AudioProperties* audio() override { return file_.audioProperties(); }

  std::optional<WmAttribute> Get(Field field, const std::string&) override {
    if (field == Field::kBitrate) {
      if (const int kbps = ConstantBitrateOf(file_); kbps > 0) return WmAttribute::Dword(static_cast<uint32_t>(kbps) * 1000);
    }
    if (field == Field::kDuration || field == Field::kBitrate) return FromProperties(field, file_.audioProperties());
    // The choice is made for the whole tag, not per field: when an ID3v2 tag is present, a field
    // it lacks is reported as not found even if ID3v1 has it.
    if (file_.hasID3v2Tag()) return FromId3v2(field, *file_.ID3v2Tag());
    if (file_.hasID3v1Tag()) return FromId3v1(field, *file_.ID3v1Tag());
    return std::nullopt;
  }

  HRESULT Set(Field field, const std::string&, const WmAttribute& value) override {
    const std::string text = value.Text();
    uint64_t track = 0;
    // Checked before the ID3v2 tag is created or touched. Empty text skips the check and leaves
    // track at 0, which removes the frame further down.
    if (field == Field::kTrack && !text.empty() && (!value.Number(track) || track == 0)) return E_INVALIDARG;
    static constexpr std::pair<Field, const char*> kFrames[] = {
        {Field::kTitle, "TIT2"}, {Field::kAuthor, "TPE1"}, {Field::kAlbum, "TALB"},
        {Field::kYear, "TDRC"},  {Field::kGenre, "TCON"},  {Field::kTrack, "TRCK"},
    };
    // The argument true creates an ID3v2 tag when the file has none, so the reference is valid for
    // files that carry only ID3v1 or no tag.
    TagLib::ID3v2::Tag& v2 = *file_.ID3v2Tag(true);
    if (field == Field::kDescription) {
      SetId3PlainComment(v2, text);
    } else {
      const auto it = std::find_if(std::begin(kFrames), std::end(kFrames), [&](auto& e) { return e.first == field; });
      // Duration, Bitrate and unmapped names have no frame and are refused before dirty_ is set,
      // so they alone do not make Save write.
      if (it == std::end(kFrames)) return E_INVALIDARG;
      // A track is written from the parsed number, not from the text as given; the other fields
      // keep their text.
      SetId3TextFrame(v2, it->second, field == Field::kTrack && track ? std::to_string(track) : text);
    }
    // An existing ID3v1 copy gets the same edit, so the two tags do not drift apart.
    if (file_.hasID3v1Tag()) SetId3v1(field, *file_.ID3v1Tag(), text, track);
    dirty_ = true;
    return S_OK;
  }

  bool Save() override {
    // Without a successful Set the file is left untouched, rather than being rewritten as ID3v2.3.
    if (!dirty_) return true;
    const int tags = TagLib::MPEG::File::ID3v2 | (file_.hasID3v1Tag() ? TagLib::MPEG::File::ID3v1 : 0);
    // StripNone keeps tags that are not in the mask, and DoNotDuplicate stops TagLib from filling
    // one tag type from the other, so each holds just what Set put there.
    return file_.save(tags, TagLib::File::StripNone, TagLib::ID3v2::v3, TagLib::File::DoNotDuplicate);
  }

 private:
  static std::optional<WmAttribute> FromId3v2(Field field, TagLib::ID3v2::Tag& tag) {
    const auto frameText = [&](const char* id) -> std::string {
      const auto& list = tag.frameListMap()[id];
      return list.isEmpty() ? std::string() : Utf8(list.front()->toString());
    };
    switch (field) {
      case Field::kTitle: return TextAttribute(Utf8(tag.title()));
      case Field::kAuthor: return TextAttribute(Utf8(tag.artist()));
      case Field::kDescription: return TextAttribute(Utf8(tag.comment()));
      case Field::kAlbum: return TextAttribute(Utf8(tag.album()));
      // Taken as text and not as a number, so a full date such as 2004-05-17 comes back whole.
      case Field::kYear: return TextAttribute(frameText("TDRC"));
      case Field::kGenre: return TextAttribute(Utf8(tag.genre()));
      // Goes through CountOf, so the result is a plain number, and a text with no count in it
      // reads as no track.
      case Field::kTrack: return TrackAttribute(CountOf(frameText("TRCK")));
      default: return std::nullopt;
    }
  }

  static std::optional<WmAttribute> FromId3v1(Field field, TagLib::ID3v1::Tag& tag) {
    switch (field) {
      case Field::kTitle: return TextAttribute(Utf8(tag.title()));
      case Field::kAuthor: return TextAttribute(Utf8(tag.artist()));
      case Field::kDescription: return TextAttribute(Utf8(tag.comment()));
      case Field::kAlbum: return TextAttribute(Utf8(tag.album()));
      // ID3v1 has no separate mark for a missing year; 0 stands for it.
      case Field::kYear: return tag.year() ? TextAttribute(std::to_string(tag.year())) : std::nullopt;
      case Field::kGenre: return TextAttribute(Utf8(tag.genre()));
      case Field::kTrack: return TrackAttribute(tag.track());
      default: return std::nullopt;
    }
  }

  static void SetId3v1(Field field, TagLib::ID3v1::Tag& tag, const std::string& text, uint64_t track) {
    const TagLib::String s = FromUtf8(text);
    switch (field) {
      case Field::kTitle: tag.setTitle(s); break;
      case Field::kAuthor: tag.setArtist(s); break;
      case Field::kDescription: tag.setComment(s); break;
      case Field::kAlbum: tag.setAlbum(s); break;
      // ID3v1 takes the year as a number here, so a text without a leading count stores 0.
      case Field::kYear: tag.setYear(static_cast<unsigned>(CountOf(text))); break;
      case Field::kGenre: tag.setGenre(s); break;
      // ID3v1 has one byte for the track. Track 300 is stored as 0, meaning none, while the ID3v2
      // frame still holds 300.
      case Field::kTrack: tag.setTrack(track <= 255 ? static_cast<unsigned>(track) : 0); break;
      default: break;
    }
  }

  TagLib::MPEG::File file_;
  // Set by a successful Set and not cleared by Save, so a second Flush writes the file again.
  bool dirty_ = false;
};

// ---------------------------------------------------------------- Ogg Vorbis

class VorbisBackend final : public TagBackend {
 public:
  explicit VorbisBackend(const std::string& path) : file_(path.c_str()) {}
  bool valid() const override { return file_.isValid() && file_.tag(); }
  const TagLib::AudioProperties* audio() override { return file_.audioProperties(); }

  std::optional<WmAttribute> Get(Field field, const std::string&) override {
    TagLib::Ogg::XiphComment& tag = *file_.tag();
    switch (field) {
      case Field::kDescription: return TextAttribute(Utf8(tag.comment()));
      case Field::kTrack: return TrackAttribute(CountOf(First(tag, "TRACKNUMBER")));
      case Field::kDuration:
      case Field::kBitrate: return FromProperties(field, file_.audioProperties());
      case Field::kOther: return std::nullopt;
      // The fields that reach this line are title, author, album, year and genre, and KeyOf has a
      // key for each.
      default: return TextAttribute(First(tag, KeyOf(field)));
    }
  }

  HRESULT Set(Field field, const std::string&, const WmAttribute& value) override {
    TagLib::Ogg::XiphComment& tag = *file_.tag();
    std::string text = value.Text();
    if (field == Field::kDescription) {
      // TagLib picks the field for the comment itself, which is why KeyOf has no entry for the
      // description.
      tag.setComment(FromUtf8(text));
      return S_OK;
    }
    if (field == Field::kTrack && !text.empty()) {
      uint64_t n = 0;
      if (!value.Number(n) || n == 0) return E_INVALIDARG;
      // Stores the parsed number in plain digits, so a DWORD 7 and the text "7" give the same
      // field.
      text = std::to_string(n);
    }
    const char* key = KeyOf(field);
    // KeyOf gives null for Duration, Bitrate and unmapped names, which cannot be written to this
    // kind of file.
    if (!key) return E_INVALIDARG;
    // Vorbis comments may repeat a key, so the write passes true to replace the old values instead
    // of adding another.
    if (text.empty()) tag.removeFields(key);
    else tag.addField(key, FromUtf8(text), true);
    return S_OK;
  }

  bool Save() override { return file_.save(); }

 private:
  static const char* KeyOf(Field field) {
    switch (field) {
      case Field::kTitle: return "TITLE";
      case Field::kAuthor: return "ARTIST";
      case Field::kAlbum: return "ALBUM";
      case Field::kYear: return "DATE";
      case Field::kGenre: return "GENRE";
      case Field::kTrack: return "TRACKNUMBER";
      default: return nullptr;
    }
  }

  static std::string First(TagLib::Ogg::XiphComment& tag, const char* key) {
    if (!key) return {};
    const auto& map = tag.fieldListMap();
    // TagLib keeps field names in upper case, so the upper-case keys from KeyOf also find fields
    // that the file spells differently.
    const auto it = map.find(key);
    return it == map.end() || it->second.isEmpty() ? std::string() : Utf8(it->second.front());
  }

  TagLib::Ogg::Vorbis::File file_;
};

// Decides by extension alone; whether the contents fit is for valid() to tell. A dot in a folder
// name does no harm: "a.mp3/song" yields "mp3/song", which matches nothing and gives null.
std::unique_ptr<TagBackend> MakeBackend(const std::string& path) {
  const std::size_t dot = path.find_last_of('.');
  const std::string ext = dot == std::string::npos ? "" : AsciiLower(path.substr(dot + 1));
  if (ext == "wma" || ext == "asf" || ext == "wmv") return std::make_unique<AsfBackend>(path);
  if (ext == "mp3" || ext == "mp2") return std::make_unique<MpegBackend>(path);
  if (ext == "ogg" || ext == "oga") return std::make_unique<VorbisBackend>(path);
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- values

WmAttribute WmAttribute::String(const std::string& utf8) {
  WmAttribute a;
  a.type = kAttrString;
  a.bytes.assign(utf8.begin(), utf8.end());
  // The terminator is part of the value, so "abc" has a length of 4 bytes.
  a.bytes.push_back(0);
  return a;
}

WmAttribute WmAttribute::Dword(uint32_t v) {
  WmAttribute a;
  a.type = kAttrDword;
  // Low byte first whatever the machine's byte order: 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i) a.bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return a;
}

WmAttribute WmAttribute::Qword(uint64_t v) {
  WmAttribute a;
  a.type = kAttrQword;
  for (int i = 0; i < 8; ++i) a.bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return a;
}

// Reads the value as an unsigned number, and leaves out unchanged when it returns false. Bytes
// beyond the type's width are ignored, too few are a failure, and binary and GUID values have no
// number.
bool WmAttribute::Number(uint64_t& out) const {
  switch (type) {
    case kAttrDword:
    case kAttrBool:
    case kAttrQword:
    case kAttrWord: {
      const std::size_t width = type == kAttrQword ? 8 : type == kAttrWord ? 2 : 4;
      if (bytes.size() < width) return false;
      out = 0;
      // Runs from the highest byte down: a WORD holding 02 01 gives 1 * 256 + 2 = 258.
      for (std::size_t i = width; i-- > 0;) out = (out << 8) | bytes[i];
      return true;
    }
    case kAttrString: {
      // A count: a negative number is none.
      const std::optional<long long> number = LeadingInteger(Text());
      if (!number || *number < 0) return false;
      out = static_cast<uint64_t>(*number);
      return true;
    }
    default: return false;
  }
}

// Gives the string up to its first zero byte, with or without a terminator, or a number in
// decimal. Anything else gives an empty text, which the mapped text fields take as a removal. Text
// and Number call each other, but the type decides the branch, so the exchange ends after one
// step.
std::string WmAttribute::Text() const {
  if (type == kAttrString) {
    const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
    return std::string(bytes.begin(), end);
  }
  uint64_t n = 0;
  return Number(n) ? std::to_string(n) : std::string();
}

// ---------------------------------------------------------------- editor

WmMetadataEditor::WmMetadataEditor() = default;
// TagBackend is complete at this point, which deleting the backend needs.
WmMetadataEditor::~WmMetadataEditor() = default;

HRESULT WmMetadataEditor::Open(const std::string& path) {
  // Replaces the previous backend before the check, so a failed Open also closes the file that was
  // open and drops its unsaved edits.
  backend_ = MakeBackend(path);
  if (!backend_ || !backend_->valid()) {
    backend_.reset();
    return NS_E_FILE_OPEN_FAILED;
  }
  return S_OK;
}

// Meant for two calls: with a null value it reports only the type and the length, and the caller
// then passes a buffer of that size.
HRESULT WmMetadataEditor::GetAttributeByName(uint16_t* streamNumber, const std::string& name, WmAttrType* type,
                                             uint8_t* value, uint32_t* length) {
  if (!backend_) return NS_E_INVALID_REQUEST;
  if (!type || !length) return E_POINTER;
  const std::optional<WmAttribute> a = backend_->Get(FieldOf(name), name);
  if (!a) return ASF_E_NOTFOUND;
  if (streamNumber) *streamNumber = 0;
  *type = a->type;
  const uint32_t needed = static_cast<uint32_t>(a->bytes.size());
  if (!value) {
    *length = needed;
    return S_OK;
  }
  // The needed size is reported with the error too, so the caller can enlarge the buffer and try
  // again. Nothing is copied in part.
  if (*length < needed) {
    *length = needed;
    return ASF_E_BUFFERTOOSMALL;
  }
  std::memcpy(value, a->bytes.data(), needed);
  *length = needed;
  return S_OK;
}

HRESULT WmMetadataEditor::SetAttribute(uint16_t, const std::string& name, WmAttrType type, const uint8_t* value,
                                       uint32_t length) {
  if (!backend_) return NS_E_INVALID_REQUEST;
  if (!value && length > 0) return E_POINTER;
  WmAttribute a;
  a.type = type;
  if (value) a.bytes.assign(value, value + length);
  // Rebuilds the string so that it stops at its first zero byte and has exactly one terminator,
  // whether or not the caller's length counted one. A null value with length 0 becomes the empty
  // string, which removes the attribute.
  if (type == kAttrString) a = WmAttribute::String(a.Text());
  return backend_->Set(FieldOf(name), name, a);
}

HRESULT WmMetadataEditor::GetSourceFormat(WaveFormatEx& format) {
  if (!backend_) return NS_E_INVALID_REQUEST;
  const TagLib::AudioProperties* audio = backend_->audio();
  // The channel count must fit 16 bits before the cast below, and format stays untouched when the
  // check fails.
  if (!audio || audio->channels() <= 0 || audio->channels() > UINT16_MAX || audio->sampleRate() <= 0)
    return NS_E_INVALID_DATA;
  format = MakePcmFormat(static_cast<uint16_t>(audio->channels()), static_cast<uint32_t>(audio->sampleRate()));
  return S_OK;
}

HRESULT WmMetadataEditor::Flush() {
  if (!backend_) return NS_E_INVALID_REQUEST;
  // The backend stays open with its edits, so further changes or another Flush can follow, even
  // after a failure.
  return backend_->Save() ? S_OK : E_FAIL;
}

HRESULT WmMetadataEditor::Close() {
  // Does not save: edits made since the last Flush are lost.
  backend_.reset();
  return S_OK;
}

}  // namespace quaverly::wm
