/*
 * Moves a TagRecord between memory and the tags inside audio files, through TagLib. ReadTagRecord
 * and WriteTagRecord ask ContainerOf for the kind of file and hand over to that kind's reader or
 * writer, which share the kFields table and the helpers for ID3v2, LIST INFO, property maps and
 * pictures. Readers start from an empty record and offer their sources in order of preference, as
 * a slot once filled is kept. Writers load the file's existing tags, change the fields that hold a
 * value, and save; an empty text removes its field. CarryTags joins a read and a write.
 */
#include "tags/TagMapping.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/uniquefileidentifierframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include "common/Text.h"
#include "tags/LenientId3v2.h"
#include "tags/WmAttributes.h"
#include "wmformat/Id3v2Frames.h"

// The mapping. Property keys are TagLib's common names: Vorbis comments
// (Ogg, Opus, FLAC) store them as they are; TagLib translates them for
// ASF ("Author", "WM/AlbumTitle", "WM/AlbumArtist", "WM/TrackNumber",
// "WM/PartOfSet", "WM/Year", "WM/Genre", "Description", "WM/Composer"), for
// MP4 atoms and for APE items. ID3v2 frames and LIST INFO chunks are
// written by this file itself.
//
//   field          property      ID3v2          INFO   ID3v1
//   title          TITLE         TIT2           INAM   title
//   artist         ARTIST        TPE1           IART   artist
//   album          ALBUM         TALB           IPRD   album
//   album artist   ALBUMARTIST   TPE2           -      -
//   track n/total  TRACKNUMBER   TRCK           IPRT   track
//                  (+TRACKTOTAL)
//   disc n/total   DISCNUMBER    TPOS           -      -
//                  (+DISCTOTAL)
//   date/year      DATE          TDRC (TYER)    ICRD   year
//   genre          GENRE         TCON           IGNR   genre
//   comment        COMMENT       COMM           ICMT   comment
//   composer       COMPOSER      TCOM           -      -
//   MusicBrainz    MUSICBRAINZ_ALBUMID, _RELEASEGROUPID, _ARTISTID, _DISCID,
//   ids            _RELEASETRACKID: ID3v2 TXXX "MusicBrainz Album Id" ...,
//                  ASF "MusicBrainz/Album Id" ..., MP4 "----:com.apple.iTunes:
//                  MusicBrainz Album Id" ...; MUSICBRAINZ_TRACKID (the
//                  recording): ID3v2 UFID "http://musicbrainz.org", ASF
//                  "MusicBrainz/Track Id"
//   front cover    Vorbis METADATA_BLOCK_PICTURE, FLAC PICTURE blocks,
//                  ID3v2 APIC, ASF WM/Picture, MP4 covr
//
// Vorbis comments also read TRACKTOTAL/TOTALTRACKS and DISCTOTAL/TOTALDISCS
// into the "n/total" texts, and DESCRIPTION when COMMENT is missing; they
// write "n/total" as the number and TRACKTOTAL/DISCTOTAL.

namespace quaverly {
namespace {

using Text = std::optional<std::string> TagRecord::*;

// One row of the mapping: a record slot and the name it has in each tag system. The loops below
// compare `field` with a slot such as &TagRecord::track to pick out the rows that need special
// handling.
struct FieldKeys {
  Text field;
  const char* property;
  const char* id3v2;
  const char* info;  // nullptr: LIST INFO has no such chunk
  // An ASF attribute and an MP4 free-form item written by this file, where
  // TagLib does not translate the property key.
  const char* asf = nullptr;
  // Null in this column or the one above means that the property key alone carries the field in
  // that format.
  const char* mp4 = nullptr;
};

// The table drives the ID3v2, INFO, property, Xiph, ASF and MP4 loops, so a new row reaches all of
// them at once. ID3v1 is the exception: its reader and writer name their fields one by one.
constexpr FieldKeys kFields[] = {
    {&TagRecord::title, "TITLE", "TIT2", "INAM"},
    {&TagRecord::artist, "ARTIST", "TPE1", "IART"},
    {&TagRecord::album, "ALBUM", "TALB", "IPRD"},
    {&TagRecord::albumArtist, "ALBUMARTIST", "TPE2", nullptr},
    {&TagRecord::track, "TRACKNUMBER", "TRCK", "IPRT"},
    {&TagRecord::disc, "DISCNUMBER", "TPOS", nullptr},
    {&TagRecord::date, "DATE", "TDRC", "ICRD"},
    {&TagRecord::genre, "GENRE", "TCON", "IGNR"},
    {&TagRecord::comment, "COMMENT", "COMM", "ICMT"},
    {&TagRecord::composer, "COMPOSER", "TCOM", nullptr},
    {&TagRecord::musicBrainzAlbumId, "MUSICBRAINZ_ALBUMID", "TXXX:MusicBrainz Album Id", nullptr,
     "MusicBrainz/Album Id"},
    {&TagRecord::musicBrainzReleaseGroupId, "MUSICBRAINZ_RELEASEGROUPID", "TXXX:MusicBrainz Release Group Id", nullptr,
     "MusicBrainz/Release Group Id"},
    {&TagRecord::musicBrainzArtistId, "MUSICBRAINZ_ARTISTID", "TXXX:MusicBrainz Artist Id", nullptr,
     "MusicBrainz/Artist Id"},
    {&TagRecord::musicBrainzDiscId, "MUSICBRAINZ_DISCID", "TXXX:MusicBrainz Disc Id", nullptr, "MusicBrainz/Disc Id",
     "----:com.apple.iTunes:MusicBrainz Disc Id"},
    {&TagRecord::musicBrainzReleaseTrackId, "MUSICBRAINZ_RELEASETRACKID", "TXXX:MusicBrainz Release Track Id", nullptr,
     "MusicBrainz/Release Track Id"},
    {&TagRecord::musicBrainzRecordingId, "MUSICBRAINZ_TRACKID", "UFID:http://musicbrainz.org", nullptr,
     "MusicBrainz/Track Id"},
};

// Every frame that holds a part of the date; writing a date replaces them all.
constexpr const char* kId3DateFrames[] = {"TDRC", "TYER", "TDAT", "TIME", "TRDA"};

// The `true` asks TagLib for UTF-8; without it the result would be Latin-1 and other characters
// would be lost.
std::string Utf8(const TagLib::String& s) { return s.to8Bit(true); }
TagLib::String FromUtf8(const std::string& s) { return TagLib::String(s, TagLib::String::UTF8); }
TagLib::ByteVector Bytes(const std::vector<uint8_t>& data) {
  return TagLib::ByteVector(reinterpret_cast<const char*>(data.data()), static_cast<unsigned>(data.size()));
}
std::vector<uint8_t> Bytes(const TagLib::ByteVector& data) { return std::vector<uint8_t>(data.begin(), data.end()); }

// Sets `field` unless it is already held (the first source wins) or empty.
// A text above the attribute cap counts as missing, as in the editor.
void Fill(TagRecord& record, Text field, const std::string& text) {
  // An empty or overlong text leaves the slot unset, so a source offered later can still supply
  // the field.
  if (!(record.*field) && !text.empty() && text.size() <= kMaxAttributeBytes) record.*field = text;
}

// A date must start with a digit: anything else (a stray byte-order mark,
// a word) is not a year, and is dropped rather than shown.
void DropInvalidDate(TagRecord& record) {
  if (record.date && (record.date->empty() || (*record.date)[0] < '0' || (*record.date)[0] > '9'))
    record.date.reset();
}

// The kinds of file that have their own reader and writer. Ogg is split by codec because TagLib
// has a separate file class for each; kNone stands for a file without tags that this code handles.
enum class Container { kNone, kMpeg, kWav, kAiff, kFlac, kOggVorbis, kOggOpus, kOggFlac, kAsf, kMp4, kApe };

std::string ExtensionOf(const std::string& path) {
  const std::size_t dot = path.find_last_of('.');
  const std::size_t slash = path.find_last_of('/');
  // A dot in a folder name is no extension: for "my.songs/track" the slash comes after the dot and
  // the result is empty.
  if (dot == std::string::npos || (slash != std::string::npos && slash > dot)) return {};
  // Lowered, so that "MP3" and "mp3" meet the same comparison in ContainerOf.
  return AsciiLower(path.substr(dot + 1));
}

// The codec of an Ogg file's first stream, from its first packet.
Container OggCodecOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::array<char, 64> head{};
  in.read(head.data(), head.size());
  const std::size_t got = static_cast<std::size_t>(in.gcount());
  // An Ogg page header is 27 bytes, the last of which (index 26) counts the entries of the segment
  // table behind it. Requiring 28 bytes makes that count readable.
  if (got < 28 || std::memcmp(head.data(), "OggS", 4) != 0) return Container::kNone;
  // The first packet starts after the segment table: with one segment that is 27 + 1 = byte 28.
  const std::size_t packet = 27 + static_cast<unsigned char>(head[26]);
  const auto at = [&](const char* magic, std::size_t n) {
    // The length check comes first, so a short file or a long segment table never leads to a
    // comparison past the bytes read.
    return packet + n <= got && std::memcmp(head.data() + packet, magic, n) == 0;
  };
  if (at("\x01vorbis", 7)) return Container::kOggVorbis;
  if (at("OpusHead", 8)) return Container::kOggOpus;
  // The literal is in two pieces because a hex escape takes every hex digit that follows, and the
  // "F" of "FLAC" is one.
  if (at("\x7F" "FLAC", 5)) return Container::kOggFlac;
  return Container::kNone;
}

Container ContainerOf(const std::string& path) {
  // Only regular files: opening a FIFO again (a source already read through
  // it) would wait forever, and a device is no tagged file.
  std::error_code ec;
  // The error_code overload does not throw: a missing or unreadable path gives false and ends as
  // kNone.
  if (!std::filesystem::is_regular_file(path, ec)) return Container::kNone;
  // The extension decides the kind, except for Ogg names, where the same extension can hold
  // several codecs and the content is looked at. A renamed file is therefore treated as what its
  // name says.
  const std::string ext = ExtensionOf(path);
  if (ext == "mp3" || ext == "mp2") return Container::kMpeg;
  if (ext == "wav") return Container::kWav;
  if (ext == "aif" || ext == "aiff") return Container::kAiff;
  if (ext == "flac") return Container::kFlac;
  if (ext == "ogg" || ext == "oga" || ext == "opus") return OggCodecOf(path);
  if (ext == "wma" || ext == "asf" || ext == "wmv") return Container::kAsf;
  if (ext == "m4a" || ext == "mp4" || ext == "m4b") return Container::kMp4;
  if (ext == "ape" || ext == "wv" || ext == "mpc") return Container::kApe;
  return Container::kNone;
}

// ------------------------------------------------------------ ID3v2

// "TXXX:<description>" and "UFID:<owner>" name a user text or an
// identifier frame; anything else a text frame.
constexpr std::string_view kUserText = "TXXX:", kFileId = "UFID:";

// Finds the identifier frame of one owner, since a tag may hold several UFID frames. The frame
// returned still belongs to the tag. The cast passes over frames that TagLib did not parse into
// this class.
TagLib::ID3v2::UniqueFileIdentifierFrame* FileIdFrame(const TagLib::ID3v2::Tag& tag, std::string_view owner) {
  for (TagLib::ID3v2::Frame* f : tag.frameListMap()["UFID"])
    if (auto* ufid = dynamic_cast<TagLib::ID3v2::UniqueFileIdentifierFrame*>(f); ufid && Utf8(ufid->owner()) == owner)
      return ufid;
  return nullptr;
}

// Returns the text of the frame that a kFields id names, or an empty text when the tag lacks it.
// The prefix of the id picks one of three lookups: by description, by owner, or by plain frame id.
std::string FrameText(const TagLib::ID3v2::Tag& tag, const char* id) {
  const std::string_view key = id;
  if (key.starts_with(kUserText)) {
    // `find` takes a non-const tag but just searches it, so the cast changes nothing in the tag.
    const auto* frame = TagLib::ID3v2::UserTextIdentificationFrame::find(
        const_cast<TagLib::ID3v2::Tag*>(&tag), FromUtf8(std::string(key.substr(kUserText.size()))));
    const TagLib::StringList fields = frame ? frame->fieldList() : TagLib::StringList();
    return fields.size() < 2 ? std::string() : Utf8(fields[1]);  // [0] is the description
  }
  if (key.starts_with(kFileId)) {
    const auto* frame = FileIdFrame(tag, key.substr(kFileId.size()));
    if (!frame) return {};
    // The identifier is a run of bytes without an encoding marker, so it is taken over
    // unconverted.
    const TagLib::ByteVector id = frame->identifier();
    return std::string(id.data(), id.size());
  }
  const TagLib::ID3v2::FrameList& frames = tag.frameListMap()[id];
  // When a tag repeats a frame, the first one counts.
  return frames.isEmpty() ? std::string() : Utf8(frames.front()->toString());
}

// Replaces (or with an empty text removes) the frame `id` names.
void SetFrameText(TagLib::ID3v2::Tag& tag, const char* id, const std::string& text) {
  const std::string_view key = id;
  if (key.starts_with(kUserText)) {
    // The loop below runs until no frame with this description is left, because a tag may hold
    // duplicates and a surviving one would still show the old value. `removeFrame` also deletes
    // the frame, so `old` must not be used afterwards.
    const TagLib::String description = FromUtf8(std::string(key.substr(kUserText.size())));
    while (auto* old = TagLib::ID3v2::UserTextIdentificationFrame::find(&tag, description)) tag.removeFrame(old);
    if (text.empty()) return;
    // UTF-16 because the tags are saved as ID3v2.3, which has no UTF-8 text encoding. The
    // unique_ptr owns the frame until `addFrame` takes it over.
    auto frame = std::make_unique<TagLib::ID3v2::UserTextIdentificationFrame>(TagLib::String::UTF16);
    frame->setDescription(description);
    frame->setText(FromUtf8(text));
    tag.addFrame(frame.release());
    return;
  }
  if (key.starts_with(kFileId)) {
    // As with user texts, all frames of this owner go before the new one is added; identifiers of
    // other owners stay.
    const std::string owner(key.substr(kFileId.size()));
    while (auto* old = FileIdFrame(tag, owner)) tag.removeFrame(old);
    if (!text.empty())
      tag.addFrame(new TagLib::ID3v2::UniqueFileIdentifierFrame(FromUtf8(owner),
                                                                 TagLib::ByteVector(text.data(), text.size())));
    return;
  }
  wm::SetId3TextFrame(tag, id, text);
}

// Picks the picture to show: the first one marked as front cover, else the first picture of
// another kind, else null. The frame stays owned by the tag.
TagLib::ID3v2::AttachedPictureFrame* FrontCoverFrame(const TagLib::ID3v2::Tag& tag) {
  TagLib::ID3v2::AttachedPictureFrame* first = nullptr;
  for (TagLib::ID3v2::Frame* f : tag.frameListMap()["APIC"]) {
    auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(f);
    if (!picture) continue;
    if (picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) return picture;
    if (!first) first = picture;
  }
  return first;
}

// The plain comment (no description); else the first one that is not a
// player's private data ("iTunNORM", "iTunSMPB" ...).
std::string CommentOf(const TagLib::ID3v2::Tag& tag) {
  // Kept while the search goes on, as a plain comment may still follow. Descriptions "iTunNORM",
  // "note" and "" in that order give the third frame's text; without the third, the text of
  // "note".
  std::string other;
  for (TagLib::ID3v2::Frame* f : tag.frameListMap()["COMM"]) {
    const auto* c = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(f);
    if (!c) continue;
    if (c->description().isEmpty()) return Utf8(c->text());
    if (other.empty() && !c->description().startsWith("iTun")) other = Utf8(c->text());
  }
  return other;
}

// Offers each ID3v2 value to the record. Slots that already hold something are left alone, so the
// caller decides by its order of calls which tag takes precedence.
void ReadId3v2(const TagLib::ID3v2::Tag& tag, TagRecord& record) {
  for (const FieldKeys& keys : kFields) {
    std::string text;
    if (keys.field == &TagRecord::comment) text = CommentOf(tag);
    else if (keys.field == &TagRecord::genre) text = Utf8(tag.genre());  // "(17)" and "17" as names
    else text = FrameText(tag, keys.id3v2);
    // A TYER frame inside an ID3v2.4 tag is not turned into TDRC by TagLib.
    if (keys.field == &TagRecord::date && text.empty()) text = FrameText(tag, "TYER");
    Fill(record, keys.field, text);
  }
  if (!record.cover)
    if (const auto* picture = FrontCoverFrame(tag))
      record.cover = CoverArt{Utf8(picture->mimeType()), Bytes(picture->picture())};
}

// Replaces the front cover and leaves pictures of other kinds, such as a back cover, in the tag.
void SetCover(TagLib::ID3v2::Tag& tag, const CoverArt& cover) {
  // A copy of the list, since `removeFrame` changes the tag's own list during the loop.
  const TagLib::ID3v2::FrameList pictures = tag.frameListMap()["APIC"];
  for (TagLib::ID3v2::Frame* f : pictures) {
    const auto* p = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(f);
    if (p && p->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) tag.removeFrame(f);
  }
  // A cover without bytes asks for removal, which is done at this point.
  if (cover.data.empty()) return;
  auto frame = std::make_unique<TagLib::ID3v2::AttachedPictureFrame>();
  frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
  frame->setMimeType(cover.mimeType);
  frame->setPicture(Bytes(cover.data));
  tag.addFrame(frame.release());
}

// Changes the frames of the fields that the record holds. Comment and date take their own paths: a
// tag can hold several comments of which one is the plain one, and a date may be spread over
// several frames.
void WriteId3v2(TagLib::ID3v2::Tag& tag, const TagRecord& record) {
  for (const FieldKeys& keys : kFields) {
    const std::optional<std::string>& text = record.*keys.field;
    if (!text) continue;
    if (keys.field == &TagRecord::comment) {
      wm::SetId3PlainComment(tag, *text);
    } else if (keys.field == &TagRecord::date) {
      // A TDAT or TIME left from the old date would otherwise be combined with the new year.
      for (const char* id : kId3DateFrames) tag.removeFrames(id);
      wm::SetId3TextFrame(tag, "TDRC", *text);  // saved as ID3v2.3, TagLib splits it into TYER/TDAT/TIME
    } else {
      SetFrameText(tag, keys.id3v2, *text);
    }
  }
  if (record.cover) SetCover(tag, *record.cover);
}

void ReadId3v1(const TagLib::ID3v1::Tag& tag, TagRecord& record) {
  Fill(record, &TagRecord::title, Utf8(tag.title()));
  Fill(record, &TagRecord::artist, Utf8(tag.artist()));
  Fill(record, &TagRecord::album, Utf8(tag.album()));
  Fill(record, &TagRecord::comment, Utf8(tag.comment()));
  Fill(record, &TagRecord::genre, Utf8(tag.genre()));
  // ID3v1 stores 0 for an unknown year or track, so 0 is not offered as a value.
  if (tag.year()) Fill(record, &TagRecord::date, std::to_string(tag.year()));
  if (tag.track()) Fill(record, &TagRecord::track, std::to_string(tag.track()));
}

// The positive number at the start of a text, for ID3v1's numeric fields: "3/12" gives 3. No
// number, zero, a negative one or one beyond 32 bits gives 0, which ID3v1 takes as not set.
unsigned LeadingCount(const std::string& text) {
  const std::optional<long long> n = LeadingInteger(text);
  return n && *n > 0 && *n <= 0xFFFFFFFF ? static_cast<unsigned>(*n) : 0;
}

void WriteId3v1(TagLib::ID3v1::Tag& tag, const TagRecord& record) {
  if (record.title) tag.setTitle(FromUtf8(*record.title));
  if (record.artist) tag.setArtist(FromUtf8(*record.artist));
  if (record.album) tag.setAlbum(FromUtf8(*record.album));
  if (record.comment) tag.setComment(FromUtf8(*record.comment));
  if (record.genre) tag.setGenre(FromUtf8(*record.genre));
  if (record.date) tag.setYear(LeadingCount(*record.date));
  if (record.track) {
    const unsigned track = LeadingCount(*record.track);
    // ID3v1 has one byte for the track, so track 300 is stored as 0, that is, without a number.
    tag.setTrack(track <= 255 ? track : 0);
  }
}

// The file's ID3v2 tag read past bad frames, when that finds more frames
// than TagLib kept (TagLib stops at the first frame it cannot parse).
std::unique_ptr<TagLib::ID3v2::Tag> RecoveredId3v2(const std::string& path, const TagLib::ID3v2::Tag& parsed) {
  std::ifstream in(path, std::ios::binary);
  char header[10];
  // A file too short for a header, or one that does not begin with "ID3", has nothing to recover
  // here.
  if (!in.read(header, sizeof header) || std::memcmp(header, "ID3", 3) != 0) return nullptr;
  const TagLib::ID3v2::Header h(TagLib::ByteVector(header, sizeof header));
  TagLib::ByteVector tag(header, sizeof header);
  // The size in the header leaves out the 10 header bytes themselves: a tag size of 4086 needs a
  // buffer of 4096.
  tag.resize(10 + h.tagSize());
  in.read(tag.data() + 10, h.tagSize());
  // A file that ends inside its tag delivers fewer bytes than announced; the buffer is cut to what
  // was read, so no filler is parsed as frames.
  tag.resize(10 + static_cast<unsigned>(in.gcount()));
  std::unique_ptr<TagLib::ID3v2::Tag> lenient = ReadId3v2Leniently(tag);
  // Just a gain in frames justifies the switch. With equal counts TagLib's own reading stays in
  // use, and null tells the caller so.
  if (!lenient || lenient->frameList().size() <= parsed.frameList().size()) return nullptr;
  return lenient;
}

// ------------------------------------------------------------ LIST INFO

void ReadInfo(const TagLib::RIFF::Info::Tag& tag, TagRecord& record) {
  // Rows without an INFO chunk, such as the album artist, are passed over. ReadWav calls this
  // after the ID3v2 reading, so INFO fills the gaps.
  for (const FieldKeys& keys : kFields)
    if (keys.info) Fill(record, keys.field, Utf8(tag.fieldText(keys.info)));
}

void WriteInfo(TagLib::RIFF::Info::Tag& tag, const TagRecord& record) {
  for (const FieldKeys& keys : kFields) {
    const std::optional<std::string>& text = record.*keys.field;
    if (!keys.info || !text) continue;
    // The chunk is removed instead of being stored with an empty text.
    if (text->empty()) tag.removeField(keys.info);
    else tag.setFieldText(keys.info, FromUtf8(*text));
  }
}

// ------------------------------------------------------------ properties

std::string FirstValue(const TagLib::PropertyMap& map, const char* key) {
  const auto it = map.find(key);
  // A property can have several values; the first one is used, and a missing key or an empty list
  // gives an empty text.
  return it == map.end() || it->second.isEmpty() ? std::string() : Utf8(it->second.front());
}

// "n" with a separate total becomes "n/total".
std::string WithTotal(const std::string& number, const std::string& total) {
  // "3" and "12" give "3/12", while "3/10" keeps the total it already carries. A total without a
  // number is dropped, since it would not make a track.
  if (number.empty() || total.empty() || number.find('/') != std::string::npos) return number;
  return number + "/" + total;
}

// Reads a property map into the record. Track and disc are joined from number and total, which may
// be stored under either of two names for the total, and DESCRIPTION stands in for a missing
// COMMENT.
void ReadProperties(const TagLib::PropertyMap& map, TagRecord& record) {
  for (const FieldKeys& keys : kFields) {
    std::string text = FirstValue(map, keys.property);
    if (keys.field == &TagRecord::track) {
      std::string total = FirstValue(map, "TRACKTOTAL");
      if (total.empty()) total = FirstValue(map, "TOTALTRACKS");
      text = WithTotal(text, total);
    } else if (keys.field == &TagRecord::disc) {
      std::string total = FirstValue(map, "DISCTOTAL");
      if (total.empty()) total = FirstValue(map, "TOTALDISCS");
      text = WithTotal(text, total);
    } else if (keys.field == &TagRecord::comment && text.empty()) {
      text = FirstValue(map, "DESCRIPTION");
    }
    Fill(record, keys.field, text);
  }
}

// The keys that hold a part of `field` besides its own.
std::vector<const char*> CompanionKeys(Text field) {
  // Writers erase these together with the main key. If TRACKTOTAL=12 stayed behind when the track
  // is set to "5", the next reading would join them to "5/12".
  if (field == &TagRecord::track) return {"TRACKTOTAL", "TOTALTRACKS"};
  if (field == &TagRecord::disc) return {"DISCTOTAL", "TOTALDISCS"};
  if (field == &TagRecord::comment) return {"DESCRIPTION"};
  return {};
}

// The Vorbis comment that holds the total of a "n/total" field.
const char* TotalKey(Text field) {
  // Null means that the field has no separate total, and WriteXiph then keeps its text whole even
  // when it contains a slash.
  if (field == &TagRecord::track) return "TRACKTOTAL";
  if (field == &TagRecord::disc) return "DISCTOTAL";
  return nullptr;
}

// Edits a property map in place; the caller hands it back to TagLib. Unlike WriteXiph it keeps
// "3/12" as one value under the main key, which suits the ASF, MP4 and APE writers that use it.
void WriteProperties(TagLib::PropertyMap& map, const TagRecord& record) {
  for (const FieldKeys& keys : kFields) {
    const std::optional<std::string>& text = record.*keys.field;
    if (!text) continue;
    map.erase(keys.property);
    for (const char* key : CompanionKeys(keys.field)) map.erase(key);
    if (!text->empty()) map.insert(keys.property, TagLib::StringList(FromUtf8(*text)));
  }
}

// ------------------------------------------------------------ pictures

std::optional<CoverArt> FrontCoverOf(const TagLib::List<TagLib::FLAC::Picture*>& pictures) {
  // Same choice as for ID3v2: with a back cover and then a front cover the front one is taken,
  // with a back cover and an icon the back cover.
  const TagLib::FLAC::Picture* chosen = nullptr;
  for (const TagLib::FLAC::Picture* p : pictures) {
    if (p->type() == TagLib::FLAC::Picture::FrontCover) {
      chosen = p;
      break;
    }
    if (!chosen) chosen = p;
  }
  if (!chosen) return std::nullopt;
  return CoverArt{Utf8(chosen->mimeType()), Bytes(chosen->data())};
}

// A new FLAC picture block for the cover; null for a cover without bytes.
TagLib::FLAC::Picture* NewFlacPicture(const CoverArt& cover) {
  // The caller tests for null and then passes the picture to `addPicture`, which takes ownership;
  // until then nothing else would delete it.
  if (cover.data.empty()) return nullptr;
  auto* picture = new TagLib::FLAC::Picture;
  picture->setType(TagLib::FLAC::Picture::FrontCover);
  picture->setMimeType(cover.mimeType);
  picture->setData(Bytes(cover.data));
  return picture;
}

void ReadXiph(TagLib::Ogg::XiphComment& xiph, TagRecord& record) {
  ReadProperties(xiph.properties(), record);
  if (!record.cover) record.cover = FrontCoverOf(xiph.pictureList());
}

// Writes the record into a Vorbis comment block, splitting "n/total" texts into two comments. The
// old main and companion comments go first, also when the new text is empty, so clearing a field
// leaves no remainder.
void WriteXiph(TagLib::Ogg::XiphComment& xiph, const TagRecord& record) {
  for (const FieldKeys& keys : kFields) {
    const std::optional<std::string>& text = record.*keys.field;
    if (!text) continue;
    xiph.removeFields(keys.property);
    for (const char* key : CompanionKeys(keys.field)) xiph.removeFields(key);
    if (text->empty()) continue;
    // Vorbis readers expect "3/12" as TRACKNUMBER=3 and TRACKTOTAL=12 (discs alike).
    const char* totalKey = TotalKey(keys.field);
    // For a field without a total key the slash is not searched for. A title "Live/Studio"
    // therefore stays whole: `slash` is npos and `substr` returns the entire text.
    const size_t slash = totalKey ? text->find('/') : std::string::npos;
    xiph.addField(keys.property, FromUtf8(text->substr(0, slash)), true);
    // "3/12" adds the total "12"; "3/" has nothing after the slash and adds none.
    if (slash != std::string::npos && slash + 1 < text->size())
      xiph.addField(totalKey, FromUtf8(text->substr(slash + 1)), true);
  }
  if (record.cover) {
    // All embedded pictures go here, not just the front cover; a cover without bytes adds none in
    // their place.
    xiph.removeAllPictures();
    if (TagLib::FLAC::Picture* picture = NewFlacPicture(*record.cover)) xiph.addPicture(picture);
  }
}

// Other programs keep a field under names of their own beside the standard
// one ("title", a second "Author", "date", the 0-based "WM/Track" ...);
// players that read those would go on showing the old value. Compared
// without case; the names TagLib writes stay.
void RemoveAsfAliases(TagLib::ASF::Tag& tag, const TagRecord& record) {
  // Attribute names in lower case, as they are compared with lowered names. A field may appear
  // several times, once for each name it is known by.
  static const std::pair<Text, const char*> kAliases[] = {
      {&TagRecord::title, "title"},     {&TagRecord::artist, "author"},   {&TagRecord::artist, "artist"},
      {&TagRecord::comment, "comment"}, {&TagRecord::comment, "description"}, {&TagRecord::album, "album"},
      {&TagRecord::album, "wm/albumtitle"}, {&TagRecord::date, "date"},  {&TagRecord::date, "year"},
      {&TagRecord::date, "wm/year"},    {&TagRecord::genre, "genre"},     {&TagRecord::genre, "wm/genre"},
      {&TagRecord::track, "track"},     {&TagRecord::track, "tracknumber"}, {&TagRecord::track, "wm/track"},
      {&TagRecord::track, "wm/tracknumber"}, {&TagRecord::albumArtist, "albumartist"},
      {&TagRecord::albumArtist, "wm/albumartist"}, {&TagRecord::disc, "wm/partofset"},
      {&TagRecord::composer, "composer"}, {&TagRecord::composer, "wm/composer"},
  };
  // Compared with exact case. Title, artist and comment have no entry, because TagLib keeps these
  // in the content description object and not among the attributes.
  static constexpr const char* kOwn[] = {"WM/AlbumTitle", "WM/Year",    "WM/Genre",   "WM/TrackNumber",
                                         "WM/AlbumArtist", "WM/PartOfSet", "WM/Composer"};
  // The names are gathered first, since removing an attribute inside the loop would change the map
  // being walked.
  std::vector<TagLib::String> doomed;
  for (const auto& [key, values] : tag.attributeListMap()) {
    const std::string name = Utf8(key);
    const std::string lower = AsciiLower(name);
    const bool own = std::find(std::begin(kOwn), std::end(kOwn), name) != std::end(kOwn);
    const bool alias = std::any_of(std::begin(kAliases), std::end(kAliases), [&](const auto& a) {
      // Aliases go just for fields that the record sets, including those it clears with an empty
      // text; the aliases of untouched fields remain.
      return (record.*a.first).has_value() && lower == a.second;
    });
    // When a date is written, "WM/Year" matches an alias but is TagLib's own name and stays, while
    // "Year" and "WM/YEAR" are removed.
    if (alias && !own) doomed.push_back(key);
  }
  for (const TagLib::String& key : doomed) tag.removeItem(key);
}

// Chooses among the WM/Picture values: the first valid front cover wins at once, otherwise the
// first valid picture of another kind is used. Values that do not parse as a picture are skipped.
void ReadAsfCover(TagLib::ASF::Tag& tag, TagRecord& record) {
  const auto& map = tag.attributeListMap();
  const auto it = map.find("WM/Picture");
  if (it == map.end()) return;
  std::optional<CoverArt> first;
  for (const TagLib::ASF::Attribute& a : it->second) {
    const TagLib::ASF::Picture p = a.toPicture();
    if (!p.isValid()) continue;
    CoverArt art{Utf8(p.mimeType()), Bytes(p.picture())};
    if (p.type() == TagLib::ASF::Picture::FrontCover) {
      record.cover = std::move(art);
      return;
    }
    if (!first) first = std::move(art);
  }
  if (first) record.cover = std::move(first);
}

void WriteAsfCover(TagLib::ASF::Tag& tag, const CoverArt& cover) {
  // Removes the whole attribute with all its pictures, so the new cover is the one that remains.
  tag.removeItem("WM/Picture");
  if (cover.data.empty()) return;
  TagLib::ASF::Picture p;
  p.setType(TagLib::ASF::Picture::FrontCover);
  p.setMimeType(cover.mimeType);
  p.setPicture(Bytes(cover.data));
  tag.setAttribute("WM/Picture", TagLib::ASF::Attribute(p));
}

void ReadMp4Cover(TagLib::MP4::Tag& tag, TagRecord& record) {
  if (!tag.contains("covr")) return;
  const TagLib::MP4::CoverArtList covers = tag.item("covr").toCoverArtList();
  if (covers.isEmpty()) return;
  // MP4 cover items carry no picture kind, so the first one counts as the front cover.
  const TagLib::MP4::CoverArt& c = covers.front();
  // Formats other than PNG and GIF are reported as JPEG; WriteMp4Cover makes the matching choice
  // in the other direction.
  const char* mime = c.format() == TagLib::MP4::CoverArt::PNG ? "image/png"
                     : c.format() == TagLib::MP4::CoverArt::GIF ? "image/gif"
                                                                 : "image/jpeg";
  record.cover = CoverArt{mime, Bytes(c.data())};
}

void WriteMp4Cover(TagLib::MP4::Tag& tag, const CoverArt& cover) {
  tag.removeItem("covr");
  if (cover.data.empty()) return;
  const auto format = cover.mimeType == "image/png" ? TagLib::MP4::CoverArt::PNG
                      : cover.mimeType == "image/gif" ? TagLib::MP4::CoverArt::GIF
                                                      : TagLib::MP4::CoverArt::JPEG;
  // The `covr` item is a list; it is written with this one cover, replacing all that were there.
  TagLib::MP4::CoverArtList list;
  list.append(TagLib::MP4::CoverArt(format, Bytes(cover.data)));
  tag.setItem("covr", TagLib::MP4::Item(list));
}

// ------------------------------------------------------------ per container

Result Unreadable(const std::string& path) { return Result::Error("cannot read the tags of " + path); }
Result Unsaved(const std::string& path) { return Result::Error("cannot save the tags of " + path); }

// Looks at the content and not at the extension, since WriteMpeg is reached through the name
// alone. A file shorter than four bytes gives false.
bool StartsWithRiff(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[4] = {};
  return in.read(head, 4) && std::memcmp(head, "RIFF", 4) == 0;
}

ResultOf<TagRecord> ReadMpeg(const std::string& path) {
  // The `false`, here and in the other readers and writers, skips the audio properties, which are
  // not needed for tags and cost time to work out.
  TagLib::MPEG::File file(path.c_str(), false);
  if (!file.isValid()) return Unreadable(path);
  TagRecord record;
  if (file.hasID3v2Tag()) {
    const TagLib::ID3v2::Tag& parsed = *file.ID3v2Tag();
    // Lives until the end of the block, as ReadId3v2 may read from it; null means that TagLib's
    // own reading is complete enough.
    const std::unique_ptr<TagLib::ID3v2::Tag> recovered = RecoveredId3v2(path, parsed);
    ReadId3v2(recovered ? *recovered : parsed, record);
  }
  // Done before ID3v1 is read: a rejected ID3v2 date empties the slot, and the ID3v1 year can then
  // fill it. Afterwards it would leave the file without a date.
  DropInvalidDate(record);
  // ID3v1 fills what the ID3v2 tag lacks.
  if (file.hasID3v1Tag()) ReadId3v1(*file.ID3v1Tag(), record);
  return record;
}

Result WriteMpeg(const std::string& path, const TagRecord& record) {
  // Some programs wrap MP3 frames in RIFF: an ID3v2 tag in front of the
  // RIFF header would break such a file.
  if (StartsWithRiff(path)) return Result::Error(path + " is a RIFF file, not an MPEG stream; tags not written");
  TagLib::MPEG::File file(path.c_str(), false);
  if (!file.isValid()) return Unreadable(path);
  // `true` creates the tag when the file has none, so the pointer can be dereferenced.
  TagLib::ID3v2::Tag& tag = *file.ID3v2Tag(true);
  // Frames TagLib gave up on would be lost by saving its view of the tag.
  if (std::unique_ptr<TagLib::ID3v2::Tag> recovered = RecoveredId3v2(path, tag)) {
    // Plain pointer copies: a copy of a tag's frame list shares its
    // auto-delete flag and would delete the frames when it goes.
    const std::vector<TagLib::ID3v2::Frame*> old(tag.frameList().begin(), tag.frameList().end());
    // TagLib's partial set of frames goes first, because the recovered tag holds its own reading
    // of the same frames and they would appear twice.
    for (TagLib::ID3v2::Frame* f : old) tag.removeFrame(f);
    const std::vector<TagLib::ID3v2::Frame*> moved(recovered->frameList().begin(), recovered->frameList().end());
    for (TagLib::ID3v2::Frame* f : moved) {
      // `false` takes the frame out without deleting it, and `addFrame` then makes the file's tag
      // its owner. Left in both tags, it would be deleted twice.
      recovered->removeFrame(f, false);
      tag.addFrame(f);
    }
  }
  WriteId3v2(tag, record);
  // An ID3v1 tag is updated when the file has one and is not added otherwise; players that read it
  // would go on showing the old values.
  const bool hadV1 = file.hasID3v1Tag();
  if (hadV1) WriteId3v1(*file.ID3v1Tag(), record);
  const int kinds = TagLib::MPEG::File::ID3v2 | (hadV1 ? TagLib::MPEG::File::ID3v1 : 0);
  // StripNone leaves tags of other kinds in the file, and DoNotDuplicate stops TagLib from copying
  // values between ID3v1 and ID3v2, so each tag gets what was written to it above.
  if (!file.save(kinds, TagLib::File::StripNone, TagLib::ID3v2::v3, TagLib::File::DoNotDuplicate)) return Unsaved(path);
  return Result::Ok();
}

ResultOf<TagRecord> ReadWav(const std::string& path) {
  TagLib::RIFF::WAV::File file(path.c_str(), false);
  if (!file.isValid()) return Unreadable(path);
  TagRecord record;
  // ID3v2 is read first because its texts are not bound to the few INFO fields; INFO then supplies
  // what is still unset.
  if (file.hasID3v2Tag()) ReadId3v2(*file.ID3v2Tag(), record);
  if (file.hasInfoTag()) ReadInfo(*file.InfoTag(), record);
  DropInvalidDate(record);
  return record;
}

Result WriteWav(const std::string& path, const TagRecord& record) {
  TagLib::RIFF::WAV::File file(path.c_str(), false);
  if (!file.isValid()) return Unreadable(path);
  // Both tags receive the values, so a program that reads just one of them sees the same texts.
  // Fields without an INFO chunk, and the cover, go to ID3v2 alone.
  WriteId3v2(*file.ID3v2Tag(), record);
  WriteInfo(*file.InfoTag(), record);
  if (!file.save(TagLib::RIFF::WAV::File::AllTags, TagLib::File::StripNone, TagLib::ID3v2::v3)) return Unsaved(path);
  return Result::Ok();
}

ResultOf<TagRecord> ReadAiff(const std::string& path) {
  TagLib::RIFF::AIFF::File file(path.c_str(), false);
  if (!file.isValid()) return Unreadable(path);
  TagRecord record;
  // An AIFF file's tag is an ID3v2 tag in a chunk of its own, so the ID3v2 helpers serve
  // unchanged.
  if (file.hasID3v2Tag()) ReadId3v2(*file.tag(), record);
  DropInvalidDate(record);
  return record;
}

Result WriteAiff(const std::string& path, const TagRecord& record) {
  TagLib::RIFF::AIFF::File file(path.c_str(), false);
  if (!file.isValid()) return Unreadable(path);
  WriteId3v2(*file.tag(), record);
  if (!file.save(TagLib::ID3v2::v3)) return Unsaved(path);
  return Result::Ok();
}

ResultOf<TagRecord> ReadFlac(const std::string& path) {
  TagLib::FLAC::File file(path.c_str(), false);
  if (!file.isValid()) return Unreadable(path);
  TagRecord record;
  if (file.hasXiphComment()) ReadProperties(file.xiphComment()->properties(), record);
  // The cover comes from the file's PICTURE blocks, the place where WriteFlac stores it, and the
  // comment block is read for texts alone.
  record.cover = FrontCoverOf(file.pictureList());
  DropInvalidDate(record);
  return record;
}

Result WriteFlac(const std::string& path, const TagRecord& record) {
  TagLib::FLAC::File file(path.c_str(), false);
  if (!file.isValid()) return Unreadable(path);
  TagRecord textOnly = record;
  // Without this, WriteXiph would also put the cover into the comment block, and the file would
  // hold it twice.
  textOnly.cover.reset();
  WriteXiph(*file.xiphComment(true), textOnly);
  // A native FLAC file keeps its pictures in PICTURE blocks.
  if (record.cover) {
    // Removes picture blocks of all kinds; a cover without bytes therefore leaves the file without
    // pictures.
    file.removePictures();
    if (TagLib::FLAC::Picture* picture = NewFlacPicture(*record.cover)) file.addPicture(picture);
  }
  if (!file.save()) return Unsaved(path);
  return Result::Ok();
}

// One reader for Ogg Vorbis, Opus and Ogg FLAC: the three TagLib file classes differ, but `tag()`
// gives a Vorbis comment block in each.
template <class OggFile>
ResultOf<TagRecord> ReadOgg(const std::string& path) {
  OggFile file(path.c_str(), false);
  if (!file.isValid() || !file.tag()) return Unreadable(path);
  TagRecord record;
  ReadXiph(*file.tag(), record);
  DropInvalidDate(record);
  return record;
}

template <class OggFile>
Result WriteOgg(const std::string& path, const TagRecord& record) {
  OggFile file(path.c_str(), false);
  if (!file.isValid() || !file.tag()) return Unreadable(path);
  WriteXiph(*file.tag(), record);
  if (!file.save()) return Unsaved(path);
  return Result::Ok();
}

ResultOf<TagRecord> ReadAsf(const std::string& path) {
  TagLib::ASF::File file(path.c_str(), false);
  if (!file.isValid() || !file.tag()) return Unreadable(path);
  TagRecord record;
  ReadProperties(file.tag()->properties(), record);
  // Some writers (ffmpeg) keep the comment as a "Description" attribute
  // instead of in the content description.
  if (const auto& map = file.tag()->attributeListMap(); map.contains("Description") && !map["Description"].isEmpty())
    Fill(record, &TagRecord::comment, Utf8(map["Description"].front().toString()));
  ReadAsfCover(*file.tag(), record);
  const auto& attributes = file.tag()->attributeListMap();
  // Attributes named by this code come last and fill the slots that TagLib's property keys left
  // unset.
  for (const FieldKeys& keys : kFields)
    if (keys.asf && attributes.contains(keys.asf) && !attributes[keys.asf].isEmpty())
      Fill(record, keys.field, Utf8(attributes[keys.asf].front().toString()));
  DropInvalidDate(record);
  return record;
}

// The order matters: the translated properties are set first, then foreign names for the same
// fields are cleared, and then the attributes that this code names itself are written.
Result WriteAsf(const std::string& path, const TagRecord& record) {
  TagLib::ASF::File file(path.c_str(), false);
  if (!file.isValid() || !file.tag()) return Unreadable(path);
  TagLib::ASF::Tag& tag = *file.tag();
  // `setProperties` replaces the whole set, so the map starts from the file's own properties;
  // starting from an empty one would delete the fields that the record does not mention.
  TagLib::PropertyMap map = tag.properties();
  WriteProperties(map, record);
  tag.setProperties(map);
  RemoveAsfAliases(tag, record);
  for (const FieldKeys& keys : kFields) {
    const std::optional<std::string>& text = record.*keys.field;
    if (!keys.asf || !text) continue;
    // Removed before it is set, so that an attribute with several values ends up with one, and an
    // empty text leaves none.
    tag.removeItem(keys.asf);
    if (!text->empty()) tag.setAttribute(keys.asf, TagLib::ASF::Attribute(FromUtf8(*text)));
  }
  if (record.cover) WriteAsfCover(tag, *record.cover);
  if (!file.save()) return Unsaved(path);
  return Result::Ok();
}

ResultOf<TagRecord> ReadMp4(const std::string& path) {
  TagLib::MP4::File file(path.c_str(), false);
  if (!file.isValid() || !file.tag()) return Unreadable(path);
  TagRecord record;
  ReadProperties(file.tag()->properties(), record);
  ReadMp4Cover(*file.tag(), record);
  // Free-form items that this code names itself, read after the properties so that they fill gaps
  // without overriding them.
  for (const FieldKeys& keys : kFields)
    if (keys.mp4 && file.tag()->contains(keys.mp4)) {
      const TagLib::StringList texts = file.tag()->item(keys.mp4).toStringList();
      if (!texts.isEmpty()) Fill(record, keys.field, Utf8(texts.front()));
    }
  DropInvalidDate(record);
  return record;
}

Result WriteMp4(const std::string& path, const TagRecord& record) {
  TagLib::MP4::File file(path.c_str(), false);
  if (!file.isValid() || !file.tag()) return Unreadable(path);
  // Begins with the existing properties for the same reason as in WriteAsf: keys missing from the
  // map would be removed from the file.
  TagLib::PropertyMap map = file.tag()->properties();
  WriteProperties(map, record);
  file.tag()->setProperties(map);
  for (const FieldKeys& keys : kFields) {
    const std::optional<std::string>& text = record.*keys.field;
    if (!keys.mp4 || !text) continue;
    // An empty text ends with this removal; otherwise the item is set anew as a list of one text.
    file.tag()->removeItem(keys.mp4);
    if (!text->empty()) file.tag()->setItem(keys.mp4, TagLib::MP4::Item(TagLib::StringList(FromUtf8(*text))));
  }
  if (record.cover) WriteMp4Cover(*file.tag(), *record.cover);
  if (!file.save()) return Unsaved(path);
  return Result::Ok();
}

// APE-tagged formats (Monkey's Audio, WavPack, Musepack): text fields only.
ResultOf<TagRecord> ReadGeneric(const std::string& path) {
  // FileRef picks the TagLib class for the file, and the generic property interface then serves
  // all three formats alike.
  TagLib::FileRef ref(path.c_str(), false);
  if (ref.isNull()) return Unreadable(path);
  TagRecord record;
  ReadProperties(ref.file()->properties(), record);
  DropInvalidDate(record);
  return record;
}

Result WriteGeneric(const std::string& path, const TagRecord& record) {
  TagLib::FileRef ref(path.c_str(), false);
  if (ref.isNull()) return Unreadable(path);
  // The map holds texts alone, so a cover in the record is not written for these formats.
  TagLib::PropertyMap map = ref.file()->properties();
  WriteProperties(map, record);
  ref.file()->setProperties(map);
  if (!ref.save()) return Unsaved(path);
  return Result::Ok();
}

}  // namespace

// Opens the file afresh for each call and closes it before returning, so the record is a snapshot
// that does not follow later changes. Fields the file lacks stay unset, which a writer takes as
// "leave alone".
ResultOf<TagRecord> ReadTagRecord(const std::string& path) {
  switch (ContainerOf(path)) {
    case Container::kMpeg: return ReadMpeg(path);
    case Container::kWav: return ReadWav(path);
    case Container::kAiff: return ReadAiff(path);
    case Container::kFlac: return ReadFlac(path);
    case Container::kOggVorbis: return ReadOgg<TagLib::Ogg::Vorbis::File>(path);
    case Container::kOggOpus: return ReadOgg<TagLib::Ogg::Opus::File>(path);
    case Container::kOggFlac: return ReadOgg<TagLib::Ogg::FLAC::File>(path);
    case Container::kAsf: return ReadAsf(path);
    case Container::kMp4: return ReadMp4(path);
    case Container::kApe: return ReadGeneric(path);
    case Container::kNone: break;
  }
  return Result::Error(path + " is not a kind of file that holds tags");
}

Result WriteTagRecord(const std::string& path, const TagRecord& record) {
  // Nothing to write counts as success before the path is looked at, even for a file that could
  // not hold tags.
  if (record.Empty()) return Result::Ok();
  switch (ContainerOf(path)) {
    case Container::kMpeg: return WriteMpeg(path, record);
    case Container::kWav: return WriteWav(path, record);
    case Container::kAiff: return WriteAiff(path, record);
    case Container::kFlac: return WriteFlac(path, record);
    case Container::kOggVorbis: return WriteOgg<TagLib::Ogg::Vorbis::File>(path, record);
    case Container::kOggOpus: return WriteOgg<TagLib::Ogg::Opus::File>(path, record);
    case Container::kOggFlac: return WriteOgg<TagLib::Ogg::FLAC::File>(path, record);
    case Container::kAsf: return WriteAsf(path, record);
    case Container::kMp4: return WriteMp4(path, record);
    case Container::kApe: return WriteGeneric(path, record);
    case Container::kNone: break;
  }
  return Result::Error(path + " is not a kind of file that holds tags");
}

// Copies the tags of one file onto another, also between different formats. Texts the source lacks
// stay unset in the record, so the target keeps its own values for them.
Result CarryTags(const std::string& source, const std::string& target) {
  // Formats without tags (raw streams, the engine's other inputs) carry none.
  if (!CanHoldTags(source) || !CanHoldTags(target)) return Result::Ok();
  ResultOf<TagRecord> record = ReadTagRecord(source);
  // A source that can hold tags but cannot be read is an error, and the target has not been
  // touched at this point.
  if (!record) return record.status();
  return WriteTagRecord(target, *record);
}

bool CanHoldTags(const std::string& path) { return ContainerOf(path) != Container::kNone; }

// Goes by the first packet for Ogg names, so an ".oga" file with Vorbis gives true and an ".ogg"
// file with Opus gives false.
bool HoldsOggVorbis(const std::string& path) { return ContainerOf(path) == Container::kOggVorbis; }

// Tells the picture type from its first bytes, without regard to a file name. Data shorter than a
// signature does not match it, and unknown data gives an empty text.
std::string ImageMimeType(const std::vector<uint8_t>& data) {
  const auto starts = [&](std::initializer_list<uint8_t> magic) {
    return data.size() >= magic.size() && std::equal(magic.begin(), magic.end(), data.begin());
  };
  if (starts({0xFF, 0xD8, 0xFF})) return "image/jpeg";
  if (starts({0x89, 'P', 'N', 'G'})) return "image/png";
  if (starts({'G', 'I', 'F', '8'})) return "image/gif";
  return {};
}

}  // namespace quaverly
