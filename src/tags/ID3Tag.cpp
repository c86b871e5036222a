/*
 * Moves tag data between a flat record and an MP3 file through TagLib, copies tags from one file
 * to another, and creates new files that begin with blank ID3v2 space. LoadTag prefers ID3v2 and
 * falls back to ID3v1 field by field; it also sets the two write flags from the tags it finds, so
 * a following SaveTag_v2 writes the same kinds unless the caller changes them. Saving merges the
 * record into what the file already holds. Each operation opens the file anew by its path, so no
 * TagLib object outlives a call.
 */
#include "tags/ID3Tag.h"

#include <taglib/commentsframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <cerrno>
#include <cstring>

#include "common/Text.h"
#include "tags/Id3Genres.h"

namespace quaverly {
namespace {

constexpr const char* kLoadFailedText = "读取 ID3V2 标签时出现错误";
// Asks the user to make sure the file is *not* read-only.
constexpr const char* kSaveFailedText = "保存 ID3V2 标签时出现错误\r\n请确定文件未被标记为只读!";

TagLib::String Utf8(const std::string& text) { return TagLib::String(text, TagLib::String::UTF8); }
std::string Utf8(const TagLib::String& text) { return text.to8Bit(true); }

// Accepts a null tag so that LoadTag can pass its ID3v2 pointer unchecked. Only the first frame
// with the id counts.
std::string FrameText(const TagLib::ID3v2::Tag* tag, const char* id) {
  if (tag == nullptr) return {};
  const auto& frames = tag->frameListMap()[id];
  return frames.isEmpty() ? std::string() : Utf8(frames.front()->toString());
}

// The ID3v1 number of a genre name, comparing without case and surrounding blanks.
int GenreNumber(const std::string& name) {
  const std::string_view wanted = TrimBlanks(name);
  for (std::size_t i = 0; i < kId3GenreCount; ++i)
    if (EqualsIgnoreAsciiCase(wanted, kId3Genres[i])) return static_cast<int>(i);
  return -1;
}

// Sets one text frame to `text`, replacing the frames of that id; empty
// texts leave the tag as it is.
void ReplaceText(TagLib::ID3v2::Tag& tag, const char* id, const std::string& text) {
  if (text.empty()) return;
  tag.removeFrames(id);
  // SaveTag_v2 writes ID3v2.3, which knows Latin-1 and UTF-16 but not UTF-8; UTF-16 is the one
  // that can hold Chinese text.
  auto frame = std::make_unique<TagLib::ID3v2::TextIdentificationFrame>(TagLib::ByteVector(id), TagLib::String::UTF16);
  frame->setText(Utf8(text));
  // The tag takes ownership and deletes its frames, hence the release.
  tag.addFrame(frame.release());
}

}  // namespace

void FileCloser::operator()(std::FILE* file) const {
  // A stream dropped without its owner's checked close: nothing to report to.
  if (file != nullptr && std::fclose(file) != 0) errno = 0;
}

CID3Tag::CID3Tag(std::filesystem::path filePath, const std::filesystem::path& settingsFile)
    : path(std::move(filePath)), log_(settingsFile.empty() ? ModuleLog() : ModuleLog(settingsFile, "DebugID3")) {
  // Logs the member, since filePath has already been moved from.
  QV_DEBUG(log_, "CID3Tag::CID3Tag() with file name %s", path.c_str());
}

// Leaves the path alone, so the object can load the same file again. LoadTag skips most empty
// values, so call this before reusing a record or texts of the previous load may remain.
void CID3Tag::Init() {
  QV_DEBUG(log_, "Entering CID3Tag::Init()");
  title.clear();
  artist.clear();
  album.clear();
  year.clear();
  comment.clear();
  encodedBy.clear();
  genre.clear();
  trackNumber = 0;
  trackCount = 0;
  writeId3v1 = false;
  writeId3v2 = false;
  QV_DEBUG(log_, "Leaving CID3Tag::Init()");
}

bool CID3Tag::OpenFile() {
  // "r+b" neither creates nor truncates a file, and the stream closes on return, so this only
  // probes for write access.
  UniqueFile file(std::fopen(path.c_str(), "r+b"));
  if (!file) {
    QV_DEBUG(log_, "CID3Tag::OpenFile() Could not open file %s", path.c_str());
    QV_DEBUG(log_, "CID3Tag::OpenFile() Las error is %d", errno);
    return false;
  }
  return true;
}

bool CID3Tag::CheckFile(const std::filesystem::path& filePath) {
  // The new path stays set even when the file does not open, and later loads and saves use it.
  path = filePath;
  return OpenFile();
}

Result CID3Tag::LoadTag() {
  // The false skips reading the audio properties, which the tags do not need.
  TagLib::MPEG::File file(path.c_str(), false);
  if (!file.isValid()) {
    QV_DEBUG(log_, "CID3Tag::SaveTag_v2() Exception Occured! while writing tag into file %s error desciption %s",
             path.c_str(), "not a readable MPEG file");
    return Result::Error(kLoadFailedText);
  }
  const TagLib::ID3v2::Tag* v2 = file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr;
  const TagLib::ID3v1::Tag* v1 = file.hasID3v1Tag() ? file.ID3v1Tag() : nullptr;
  // An empty value keeps what the record already holds.
  auto take = [](std::string& field, std::string value) {
    if (!value.empty()) field = std::move(value);
  };

  std::string foundArtist;
  // The first filled frame wins: lead performer, band, conductor, then composer. A file that names
  // only a composer thus still gets an artist.
  for (const char* id : {"TPE1", "TPE2", "TPE3", "TCOM"}) {
    foundArtist = FrameText(v2, id);
    if (!foundArtist.empty()) break;
  }
  if (foundArtist.empty() && v1 != nullptr) foundArtist = Utf8(v1->artist());
  take(artist, foundArtist);
  take(album, v2 && !FrameText(v2, "TALB").empty() ? FrameText(v2, "TALB") : v1 ? Utf8(v1->album()) : "");
  take(title, v2 && !FrameText(v2, "TIT2").empty() ? FrameText(v2, "TIT2") : v1 ? Utf8(v1->title()) : "");
  // TagLib reads an ID3v2.3 "TYER" as "TDRC".
  std::string foundYear = FrameText(v2, "TDRC");
  // ID3v1 reports a missing year as 0, which must not become the text "0".
  if (foundYear.empty() && v1 != nullptr && v1->year() != 0) foundYear = std::to_string(v1->year());
  take(year, foundYear);
  std::string foundComment = v2 ? Utf8(v2->comment()) : "";
  if (foundComment.empty() && v1 != nullptr) foundComment = Utf8(v1->comment());
  take(comment, foundComment);
  take(encodedBy, FrameText(v2, "TENC"));

  // Assigned directly rather than through take, so an earlier genre never survives a load and the
  // field never ends up empty.
  genre = FrameText(v2, "TCON");
  if (genre.empty() && v1 != nullptr) genre = Utf8(v1->genre());
  if (genre.empty()) genre = kUnknownGenreText;

  int track = LeadingIntOrZero(FrameText(v2, "TRCK"));
  if (track <= 0 && v1 != nullptr) track = static_cast<int>(v1->track());
  // Numbers that do not fit the byte become 0, meaning none, instead of wrapping: 300 would
  // otherwise turn into 44. trackCount is not filled from the frame.
  trackNumber = static_cast<uint8_t>(track < 0 || track > 255 ? 0 : track);

  writeId3v1 = v1 != nullptr;
  writeId3v2 = v2 != nullptr;
  return Result::Ok();
}

Result CID3Tag::SaveTag_v2() {
  TagLib::MPEG::File file(path.c_str(), false);
  if (!file.isValid() || file.readOnly()) {
    QV_DEBUG(log_, "CID3Tag::SaveTag_v2() Exception Occured! while writing tag into file %s error description %s ",
             path.c_str(), file.isValid() ? "read-only file" : "not a readable MPEG file");
    return Result::Error(kSaveFailedText);
  }
  // Noted before anything is changed; only a tag the file already had needs stripping at the end.
  const bool hadV2 = file.hasID3v2Tag();
  // The ID3v2 tag is the merging place even when only ID3v1 is to be written, because the ID3v1
  // tag is filled from it below.
  TagLib::ID3v2::Tag& v2 = *file.ID3v2Tag(true);
  // One record for both kinds: what only the ID3v1 tag holds is kept.
  if (file.hasID3v1Tag()) TagLib::Tag::duplicate(file.ID3v1Tag(), &v2, false);

  // These are the frames LoadTag falls back to for the artist. Setting an artist removes them all,
  // composer included, and leaves TPE1 as the only source.
  if (!artist.empty()) {
    for (const char* id : {"TPE2", "TPE3", "TCOM"}) v2.removeFrames(id);
  }
  ReplaceText(v2, "TPE1", artist);
  ReplaceText(v2, "TALB", album);
  ReplaceText(v2, "TIT2", title);
  ReplaceText(v2, "TDRC", year);
  if (!comment.empty()) v2.setComment(Utf8(comment));
  ReplaceText(v2, "TENC", encodedBy);
  // Track 3 of 12 is written as "3/12", and as "3" when the count is 0; track 0 keeps the file's
  // frame.
  if (trackNumber > 0) {
    ReplaceText(v2, "TRCK",
                std::to_string(trackNumber) + (trackCount > 0 ? "/" + std::to_string(trackCount) : std::string()));
  }
  if (!genre.empty()) {
    // A name from the ID3v1 list is stored as its number, "Rock" as "17"; other names are stored
    // as text.
    const int number = GenreNumber(genre);
    ReplaceText(v2, "TCON", number >= 0 ? std::to_string(number) : genre);
  }

  int kinds = TagLib::MPEG::File::NoTags;
  if (writeId3v1) {
    // Must follow the changes to the ID3v2 tag, so that ID3v1 receives the merged values.
    TagLib::Tag::duplicate(&v2, file.ID3v1Tag(true), true);
    kinds |= TagLib::MPEG::File::ID3v1;
  }
  if (writeId3v2) kinds |= TagLib::MPEG::File::ID3v2;
  // With neither flag set there is nothing to write, which counts as success. StripNone leaves the
  // kinds that were not chosen in place, and DoNotDuplicate stops TagLib from copying between the
  // tags by itself.
  bool saved = kinds == TagLib::MPEG::File::NoTags ||
               file.save(kinds, TagLib::File::StripNone, TagLib::ID3v2::v3, TagLib::File::DoNotDuplicate);
  // Stripping waits for a successful save, so the merged values are in the ID3v1 tag, if chosen,
  // before the ID3v2 tag goes.
  if (saved && !writeId3v2 && hadV2) saved = file.strip(TagLib::MPEG::File::ID3v2);
  if (!saved) {
    QV_DEBUG(log_, "CID3Tag::SaveTag_v2() Exception Occured! while writing tag into file %s error description %s ",
             path.c_str(), "the file could not be written");
    return Result::Error(kSaveFailedText);
  }
  return Result::Ok();
}

Result CID3Tag::CopyTags(const std::filesystem::path& source, const std::filesystem::path& target) {
  // The line number is passed in because __LINE__ inside the lambda would be the same for every
  // failure. Text beyond 1023 bytes is cut off.
  auto failure = [&](int line, const char* description) {
    char text[1024];
    std::snprintf(text, sizeof text, " %s %d %d %s", "ID3Tag.cpp", line, 1, description);
    return Result::Error(text);
  };
  TagLib::MPEG::File from(source.c_str(), false);
  if (!from.isValid()) return failure(__LINE__, "cannot read the source's tags");
  const bool hasV1 = from.hasID3v1Tag();
  const bool hasV2 = from.hasID3v2Tag();
  // Returns before the target is opened, so a source without tags leaves it untouched.
  if (!hasV1 && !hasV2) return Result::Ok();

  TagLib::MPEG::File to(target.c_str(), false);
  if (!to.isValid() || to.readOnly()) return failure(__LINE__, "cannot open the target for its tags");
  int kinds = TagLib::MPEG::File::NoTags;
  if (hasV2) {
    TagLib::ID3v2::Tag& copy = *to.ID3v2Tag(true);
    // A copy of the frame list would share the tag's auto-deleting list data.
    while (!copy.frameList().isEmpty()) copy.removeFrame(copy.frameList().front(), true);
    // Frames are owned by their tag: each one is copied through its rendering.
    TagLib::ID3v2::Header header;
    header.setMajorVersion(4);
    for (const TagLib::ID3v2::Frame* frame : from.ID3v2Tag()->frameList()) {
      TagLib::ID3v2::Frame* duplicate =
          TagLib::ID3v2::FrameFactory::instance()->createFrame(frame->render(), &header);
      // Frames for which the factory returns null are left out of the copy.
      if (duplicate != nullptr) copy.addFrame(duplicate);
    }
    kinds |= TagLib::MPEG::File::ID3v2;
  }
  if (hasV1) {
    TagLib::Tag::duplicate(from.ID3v1Tag(), to.ID3v1Tag(true), true);
    kinds |= TagLib::MPEG::File::ID3v1;
  }
  if (!to.save(kinds, TagLib::File::StripNone, TagLib::ID3v2::v3, TagLib::File::DoNotDuplicate)) {
    return failure(__LINE__, "cannot write the target's tags");
  }
  return Result::Ok();
}

std::vector<uint8_t> EmptyId3v2Tag(std::size_t size) {
  if (size <= 10) return {};
  std::vector<uint8_t> tag(size, 0);
  const std::size_t body = size - 10;
  // Each size byte carries seven bits. For 4096 bytes the body is 4086 = 31 * 128 + 118, stored as
  // 0, 0, 31, 118. The four bytes can express at most 268435455.
  const uint8_t header[10] = {'I', 'D', '3', 3, 0, 0,
                              static_cast<uint8_t>((body >> 21) & 0x7F), static_cast<uint8_t>((body >> 14) & 0x7F),
                              static_cast<uint8_t>((body >> 7) & 0x7F), static_cast<uint8_t>(body & 0x7F)};
  std::copy(std::begin(header), std::end(header), tag.begin());
  return tag;
}

ResultOf<UniqueFile> CreateWithEmptyTag(const std::filesystem::path& path, std::size_t size) {
  // The x makes the open fail when the path exists, so the removal below can only hit a file this
  // call created.
  UniqueFile file(std::fopen(path.c_str(), "wxb+"));
  if (!file) return Result::Error("无法打开/创建文件: " + path.string());
  const std::vector<uint8_t> tag = EmptyId3v2Tag(size);
  // A size of 10 or less gives an empty tag: nothing is written and the new file stays empty.
  if (!tag.empty() && std::fwrite(tag.data(), 1, tag.size(), file.get()) != tag.size()) {
    // Closes the stream before removing the partial file. An error of the removal is dropped
    // because the write error is the one to report.
    file.reset();
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return Result::Error("Output file write error: " + path.string());
  }
  return file;
}

}  // namespace quaverly
