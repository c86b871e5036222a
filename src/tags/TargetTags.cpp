/*
 * Writes loudness values into a finished audio file through TagLib, choosing the tag format by the
 * lower-cased extension. WriteReplayGain turns the numbers into name and text pairs, then offers
 * them to EditXiphComment, whose empty result means the extension has no Vorbis comment and sends
 * the file on to the MP3 and WMA branches. Opus is handled first because it takes other names and
 * integer values. A file is opened, edited and saved within one call, so no state outlives it.
 */
#include "tags/TargetTags.h"

#include <taglib/asffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "common/Text.h"

namespace quaverly {
namespace {

using Fields = std::vector<std::pair<const char*, std::string>>;

TagLib::String Utf8(const std::string& text) { return TagLib::String(text, TagLib::String::UTF8); }

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// non-ASCII bytes are where char is signed. "Song.FLAC" gives ".flac".
std::string Extension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Opens the Vorbis comment block of a FLAC, Opus or Ogg Vorbis file, applies
// `edit` and saves; false for another format.
std::optional<Result> EditXiphComment(const std::string& path,
                                      const std::function<void(TagLib::Ogg::XiphComment&)>& edit) {
  const std::string ext = Extension(path);
  // Callers pass a null comment for an invalid file, so `edit` runs only on a block that exists.
  const auto save = [&](TagLib::File& file, TagLib::Ogg::XiphComment* comment) -> Result {
    if (!file.isValid() || !comment) return Result::Error("Cannot open the target to write its tags");
    edit(*comment);
    return file.save() ? Result::Ok() : Result::Error("Cannot write the target's tags");
  };
  if (ext == ".flac") {
    // False skips reading the audio properties, which tagging does not need.
    TagLib::FLAC::File file(path.c_str(), false);
    // True creates the comment block when the FLAC has none.
    return save(file, file.isValid() ? file.xiphComment(true) : nullptr);
  }
  if (ext == ".opus") {
    TagLib::Ogg::Opus::File file(path.c_str(), false);
    return save(file, file.isValid() ? file.tag() : nullptr);
  }
  if (ext == ".ogg" || ext == ".oga") {
    TagLib::Ogg::Vorbis::File file(path.c_str(), false);
    return save(file, file.isValid() ? file.tag() : nullptr);
  }
  // No value, rather than an error, lets the caller try its other formats.
  return std::nullopt;
}

// An empty value is skipped, so a field already in the file stays; a set one replaces the earlier
// values under its name.
void SetFields(TagLib::Ogg::XiphComment& comment, const Fields& fields) {
  for (const auto& [key, value] : fields)
    if (!value.empty()) comment.addField(key, Utf8(value), /*replace=*/true);
}

// Absent album values add no pair, which leaves any album fields in the file untouched.
Fields ReplayGainFields(const ReplayGainValues& v) {
  Fields fields = {{"REPLAYGAIN_TRACK_GAIN", GainText(v.trackGainDb)},
                   {"REPLAYGAIN_TRACK_PEAK", PeakText(v.trackPeak)}};
  if (v.albumGainDb) fields.emplace_back("REPLAYGAIN_ALBUM_GAIN", GainText(*v.albumGainDb));
  if (v.albumPeak) fields.emplace_back("REPLAYGAIN_ALBUM_PEAK", PeakText(*v.albumPeak));
  return fields;
}

}  // namespace

Result WriteReplayGain(const std::string& path, const ReplayGainValues& v) {
  const std::string ext = Extension(path);
  // R128 gains are written as the raw Q7.8 integer: −3.5 dB is held as −896 and becomes "-896".
  if (ext == ".opus") {
    // Opus players apply R128 gains relative to the header's output gain,
    // which stays 0; the ReplayGain names do not belong in Opus files.
    Fields fields = {{"R128_TRACK_GAIN", std::to_string(v.r128TrackGain)}};
    if (v.r128AlbumGain) fields.emplace_back("R128_ALBUM_GAIN", std::to_string(*v.r128AlbumGain));
    // The dereference relies on EditXiphComment returning a result on every path for ".opus".
    return *EditXiphComment(path, [&](TagLib::Ogg::XiphComment& c) { SetFields(c, fields); });
  }
  const Fields fields = ReplayGainFields(v);
  if (auto written = EditXiphComment(path, [&](TagLib::Ogg::XiphComment& c) { SetFields(c, fields); }))
    return *written;
  if (ext == ".mp3") {
    TagLib::MPEG::File file(path.c_str(), false);
    if (!file.isValid()) return Result::Error("Cannot open the target to write its tags");
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    for (const auto& [key, value] : fields) {
      // One TXXX frame per name: an earlier value is replaced.
      if (auto* old = TagLib::ID3v2::UserTextIdentificationFrame::find(tag, key)) tag->removeFrame(old);
      // UTF-16 because ID3v2.3 has no UTF-8 text encoding. The tag takes ownership of the frame in
      // addFrame, so it is not deleted here.
      auto* frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF16);
      frame->setDescription(key);
      frame->setText(Utf8(value));
      tag->addFrame(frame);
    }
    // Saves only the ID3v2 tag, as version 2.3. StripNone keeps other tags in the file, and
    // DoNotDuplicate stops values being copied between ID3v1 and ID3v2.
    const bool saved =
        file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v3, TagLib::File::DoNotDuplicate);
    return saved ? Result::Ok() : Result::Error("Cannot write the target's tags");
  }
  if (ext == ".wma") {
    TagLib::ASF::File file(path.c_str(), false);
    if (!file.isValid() || !file.tag()) return Result::Error("Cannot open the target to write its tags");
    for (const auto& [key, value] : fields) file.tag()->setAttribute(key, TagLib::ASF::Attribute(Utf8(value)));
    return file.save() ? Result::Ok() : Result::Error("Cannot write the target's tags");
  }
  // An extension without a branch is a success, so callers need not filter targets first.
  return Result::Ok();
}

std::string GainText(double db) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f dB", db);
  std::string s = text;
  // −0.004 prints as "-0.00 dB" and becomes "0.00 dB"; "-0.01 dB" keeps its sign.
  if (s.rfind("-0.00 ", 0) == 0) s.erase(0, 1);  // a gain that rounds to nothing has no sign
  return s;
}

std::string PeakText(double peak) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", peak);
  return text;
}

}  // namespace quaverly
