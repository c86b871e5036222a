/*
 * Writes the tags given on the command line into each named file. Run maps option names to fields
 * of one TagFieldEdits, which ParseTagVerbArgs fills through pointers, and the same edits then go
 * to WriteTagFields for every file. An edit that was never named stays an empty optional, which is
 * how it differs from an empty text that clears a tag.
 */
#include "cli/TagCommand.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>

#include "cli/StreamLog.h"
#include "tags/TagFieldWriter.h"
#include "tags/TagMapping.h"

namespace quaverly::cli {

// Fills the optionals behind the map's pointers and collects the files; returns a message on bad
// usage, otherwise nothing. For --title "" a.mp3 the title is set to an empty text and files holds
// a.mp3. A repeated option keeps its last value.
std::optional<std::string> ParseTagVerbArgs(const std::vector<std::string>& args,
                                            const std::map<std::string, std::optional<std::string>*>& options,
                                            TagVerbArgs& parsed) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is too short to be an option and counts as a file. After "--" everything does,
    // which is how a file named "-x.mp3" can be given.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      parsed.files.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      parsed.help = true;
    } else if (const auto option = options.find(arg); option != options.end()) {
      // The next argument is taken as the value whatever it looks like, so "--title --album" sets
      // the title to "--album".
      if (i + 1 == args.size()) return "option '" + arg + "' needs a value";
      *option->second = args[++i];
    } else {
      return "unknown option '" + arg + "'";
    }
  }
  return std::nullopt;
}

ResultOf<CoverArt> ReadCoverImage(const std::string& path) {
  // An empty path is no error: it yields an empty cover, the edit that removes the picture.
  if (path.empty()) return CoverArt{};
  std::ifstream in(path, std::ios::binary);
  if (!in) return Result::Error("cannot open the cover image " + path);
  CoverArt cover;
  cover.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return Result::Error("cannot read the cover image " + path);
  // The type is judged from the bytes, so a wrong file extension does not matter.
  cover.mimeType = ImageMimeType(cover.data);
  if (cover.mimeType.empty()) return Result::Error(path + " is not a JPEG, PNG or GIF image");
  return cover;
}

void TagCommand::PrintHelp(std::ostream& out) const {
  out << "Usage: quaverly-cli tag [--title T] [--artist A] [--album L] [--album-artist A]\n"
         "                        [--track N[/TOTAL]] [--disc N[/TOTAL]] [--year Y] [--genre G]\n"
         "                        [--comment C] [--composer C] [--cover IMAGE] FILE...\n"
         "Sets the given tags on each media file (MP3, WMA, Ogg Vorbis, Opus, FLAC, WAV,\n"
         "AIFF, M4A, APE, WavPack, Musepack); tags not named keep their values, and an\n"
         "empty value clears a tag. --cover embeds a JPEG, PNG or GIF file as the front\n"
         "cover (an empty value removes it). MP3 files get ID3v2.3. Protected files are\n"
         "left alone. Exit status 1 when a file could not be tagged.\n";
}

int TagCommand::Run(const std::vector<std::string>& args, CliContext& context) {
  TagFieldEdits edits;
  std::optional<std::string> coverPath;
  // The map points into edits and coverPath, so both must outlive the parse. --cover yields just a
  // path here, as the image still has to be read.
  const std::map<std::string, std::optional<std::string>*> options = {
      {"--title", &edits.title},     {"--artist", &edits.artist},     {"--album", &edits.album},
      {"--track", &edits.track},     {"--year", &edits.year},         {"--genre", &edits.genre},
      {"--comment", &edits.comment}, {"--album-artist", &edits.albumArtist}, {"--disc", &edits.disc},
      {"--composer", &edits.composer}, {"--cover", &coverPath},
  };
  const auto usage = [&](const std::string& problem) {
    context.err << "quaverly-cli tag: " << problem << "\n";
    PrintHelp(context.err);
    return kExitUsage;
  };
  TagVerbArgs parsed;
  if (const auto problem = ParseTagVerbArgs(args, options, parsed)) return usage(*problem);
  if (parsed.help) {
    PrintHelp(context.out);
    return kExitOk;
  }
  // The image is loaded once, before the first file is touched, so an unusable one fails the
  // command with nothing changed.
  if (coverPath) {
    ResultOf<CoverArt> cover = ReadCoverImage(*coverPath);
    if (!cover) {
      context.err << "quaverly-cli tag: " << cover.text() << "\n";
      return kExitFailed;
    }
    edits.cover = std::move(*cover);
  }
  // Asked after the cover has been stored, so the test sees every edit given.
  if (!edits.Any()) return usage("no tag given");
  if (parsed.files.empty()) return usage("no file given");

  int status = kExitOk;
  for (const std::string& path : parsed.files) {
    if (context.stop.stop_requested()) break;  // between files: none is left half tagged
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
      context.err << "quaverly-cli tag: no such file: " << path << "\n";
      status = kExitFailed;
      continue;
    }
    // The editor's notice goes to the error stream, with the file named after it.
    StreamLogSink notices(context.err, context.err);
    // A failed file sets the status and the loop carries on, so one bad file does not keep the
    // rest from being tagged.
    if (const Result written = WriteTagFields(path, edits, notices); !written) {
      context.err << "quaverly-cli tag: " << written.text() << "\n";
      status = kExitFailed;
    }
  }
  return status;
}

}  // namespace quaverly::cli
