/*
 * Prints the properties and tags of media files, as readable text or as one JSON object per line.
 * For each file, Run fills a fixed-size record through MediaInfoReader and a tag record through
 * ReadTagRecord; ValuesOf merges both into one ordered list, which the two formatters render. Both
 * outputs therefore share their keys and order. Problems with single files go to the error stream
 * and the loop carries on, so the output holds records only.
 */
#include "cli/InfoCommand.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <vector>

#include "cli/JsonText.h"
#include "cli/StreamLog.h"
#include "tags/MediaInfoReader.h"
#include "tags/TagMapping.h"

namespace quaverly::cli {
namespace {

// A record field's text: up to its NUL, never past the field.
template <std::size_t N>
std::string Text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// One value of the record: its text, and its JSON literal when it is not
// a string.
struct Value {
  const char* key;
  std::string text;
  // Empty means the text is to be quoted in JSON. A sample rate of 44100 fills both fields with
  // "44100" and is printed there without quotes.
  std::string literal;
};

// The cover as "image/png, 1234 bytes"; empty without one.
std::string CoverText(const std::optional<CoverArt>& cover) {
  // A cover entry without data counts as no cover. One that has data but no type is shown as
  // "image".
  if (!cover || cover->data.empty()) return {};
  return (cover->mimeType.empty() ? std::string("image") : cover->mimeType) + ", " + std::to_string(cover->data.size()) +
         " bytes";
}

// The order here is the order of the output. Most values come from the fixed record; those it does
// not supply, such as composer and cover, come from the tags and are empty when absent.
std::vector<Value> ValuesOf(const MediaFileInfo& info, const TagRecord& tags) {
  const auto text = [](const std::optional<std::string>& t) { return t ? *t : std::string(); };
  const auto number = [](const char* key, int32_t v) { return Value{key, std::to_string(v), std::to_string(v)}; };
  return {
      {"type", Text(info.type), {}},
      {"duration", Text(info.duration), {}},
      number("bitrate", info.bitrate),
      number("channels", info.channels),
      number("samplerate", info.sampleRate),
      number("bits", info.bitsPerSample),
      {"protected", info.isProtected ? "yes" : "no", info.isProtected ? "true" : "false"},
      {"title", Text(info.title), {}},
      {"author", Text(info.author), {}},
      {"album", Text(info.album), {}},
      // The track as stored ("3/12"); the list's record keeps the number only.
      {"track", tags.track ? *tags.track : Text(info.track), {}},
      {"year", Text(info.year), {}},
      {"genre", Text(info.genre), {}},
      {"description", Text(info.description), {}},
      {"album_artist", text(tags.albumArtist), {}},
      {"disc", text(tags.disc), {}},
      {"composer", text(tags.composer), {}},
      {"cover", CoverText(tags.cover), {}},
  };
}

}  // namespace

std::string FormatInfoText(const std::string& path, const MediaFileInfo& info, const TagRecord& tags) {
  std::string out = "file: " + path + "\n";
  // The list is a temporary that lives as long as the loop, so changing its texts in place leaves
  // `info` and `tags` untouched.
  for (Value& v : ValuesOf(info, tags)) {
    // A line break inside a tag would read as another key.
    for (char& c : v.text)
      if (c == '\n' || c == '\r') c = ' ';
    out += std::string(v.key) + ": " + v.text + "\n";
  }
  return out;
}

// Line breaks inside a value are not turned into spaces here, unlike in the text form; they go to
// JsonString as they are.
std::string FormatInfoJson(const std::string& path, const MediaFileInfo& info, const TagRecord& tags) {
  std::string out = "{\"file\": " + JsonString(path);
  for (const Value& v : ValuesOf(info, tags))
    out += ", \"" + std::string(v.key) + "\": " + (v.literal.empty() ? JsonString(v.text) : v.literal);
  return out + "}\n";
}

void InfoCommand::PrintHelp(std::ostream& out) const {
  out << "Usage: quaverly-cli info [--json] FILE...\n"
         "Prints what the file list shows of each media file (WAV, WMA, MP3, Ogg Vorbis,\n"
         "FLAC, Opus, M4A, AIFF, APE, WavPack, Musepack): type, duration, bit rate\n"
         "(kbit/s), channels, sample rate, bits, protected, title, author, album, track,\n"
         "year, genre and description, then album_artist, disc, composer and cover (its\n"
         "type and size). A file that cannot be read shows its type and zeros. --json\n"
         "prints one JSON object per file and line.\n"
         "Exit status 1 when a file does not exist.\n";
}

int InfoCommand::Run(const std::vector<std::string>& args, CliContext& context) {
  bool json = false;
  bool optionsEnded = false;
  std::vector<std::string> files;
  for (const std::string& arg : args) {
    // An empty argument or a lone "-" is taken as a file name; after "--" so is everything else.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      files.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--json") {
      json = true;
    } else if (arg == "--help" || arg == "-h") {
      PrintHelp(context.out);
      return kExitOk;
    } else {
      context.err << "quaverly-cli info: unknown option '" << arg << "'\n";
      PrintHelp(context.err);
      return kExitUsage;
    }
  }
  if (files.empty()) {
    PrintHelp(context.err);
    return kExitUsage;
  }

  // Notices of the reader go to the error stream so the output stays parseable.
  StreamLogSink notices(context.err, context.err);
  // One reader serves all files of the run.
  const MediaInfoReader reader(context.paths.programDir, notices);
  int status = kExitOk;
  bool first = true;
  for (const std::string& path : files) {
    // Looked at between files only, so a record once begun is printed whole.
    if (context.stop.stop_requested()) break;
    std::error_code ec;
    // The error code form does not throw; a lookup that itself fails can give the kind `none`,
    // which is reported like a missing file.
    const auto kind = std::filesystem::status(path, ec).type();
    if (kind == std::filesystem::file_type::not_found || kind == std::filesystem::file_type::none) {
      context.err << "quaverly-cli info: no such file: " << path << "\n";
      status = kExitFailed;
      continue;
    }
    if (kind == std::filesystem::file_type::directory) {
      context.err << "quaverly-cli info: " << path << " is a folder, not a file\n";
      status = kExitFailed;
      continue;
    }
    // A fresh record per file, so nothing of the previous one shows through when a read fills in
    // little.
    MediaFileInfo info;
    reader.Read(path, info);
    TagRecord tags;
    // For a protected file, or when the tags cannot be read, the tag record stays empty: the track
    // then falls back to the one in `info`, and composer, disc and the like print empty. Neither
    // case changes the exit status.
    if (!info.isProtected)
      if (ResultOf<TagRecord> read = ReadTagRecord(path)) tags = std::move(*read);
    if (json) {
      context.out << FormatInfoJson(path, info, tags);
    } else {
      // The blank line separates records. `first` is cleared only after a record is printed, so a
      // missing file at the start does not leave an empty line on top.
      if (!first) context.out << "\n";
      context.out << FormatInfoText(path, info, tags);
    }
    first = false;
    // Hands each record on as soon as it is complete, so a reader on a pipe need not wait for the
    // last file.
    context.out.flush();
  }
  return status;
}

}  // namespace quaverly::cli
