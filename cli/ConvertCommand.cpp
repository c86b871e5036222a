/*
 * Turns a command line into one conversion job and runs it in the terminal. Parse gathers the
 * options without touching any settings; Run loads the saved encoder settings, lays the given
 * options over that copy, and builds the job from the files that exist. The worker then converts
 * while the dialog handles prompts and output, both tied to the context's stop source. The exit
 * status joins the worker's result with the files found missing beforehand.
 */
#include "cli/ConvertCommand.h"

#include <filesystem>
#include <iostream>
#include <optional>

#include "settings/EncoderSettings.h"
#include "cli/Arguments.h"
#include "cli/TerminalDialog.h"
#include "pipeline/Bitrates.h"
#include "pipeline/ConversionWorker.h"

namespace quaverly::cli {
namespace fs = std::filesystem;
namespace {

// An unset optional means the option was not given, which lets Run tell "keep the saved setting"
// from any real value, including 0 for the FLAC level.
struct ConvertOptions {
  std::optional<int> format;
  std::optional<std::string> outDir;
  std::optional<int> bitrateIndex;
  std::optional<int> oggMinIndex;
  std::optional<int> oggMaxIndex;
  std::optional<ExistingPolicy> existing;
  std::optional<int> jobs;
  std::optional<int> flacLevel;
  std::optional<int> opusBitrate;
  bool replayGain = false;
  bool quiet = false;
  bool help = false;
  std::vector<std::string> files;
};

// Gives the position in kBitrateList, not the rate itself, since the settings store positions. The
// text must match exactly: "128" is found, "0128" and "128k" are not.
std::optional<int> BitrateIndexOf(const std::string& kbps) {
  for (std::size_t i = 0; i < kBitrateList.size(); ++i)
    if (std::to_string(kBitrateList[i]) == kbps) return static_cast<int>(i);
  return std::nullopt;
}

std::optional<ExistingPolicy> PolicyOf(const std::string& name) {
  if (name == "ask") return ExistingPolicy::kAsk;
  if (name == "rename") return ExistingPolicy::kRename;
  if (name == "overwrite") return ExistingPolicy::kOverwrite;
  if (name == "stop") return ExistingPolicy::kStop;
  return std::nullopt;
}

// Parses `args`; on bad usage returns the message.
std::optional<std::string> Parse(const std::vector<std::string>& args, ConvertOptions& o) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    // An empty argument or a lone "-" counts as a file name, as does everything after "--", even
    // when it starts with a dash.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      o.files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      o.help = true;
      continue;
    }
    if (arg == "--quiet" || arg == "-q") {
      o.quiet = true;
      continue;
    }
    if (arg == "--replaygain") {
      o.replayGain = true;
      continue;
    }
    std::string value;
    // Splits at the first '=' only, so "--out=a=b" gives the option "--out" and the value "a=b".
    // The short form works too, as "-j=4", while "-j4" is an unknown option.
    if (const auto eq = arg.find('='); eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    } else if (arg == "--to" || arg == "--out" || arg == "--bitrate" || arg == "--ogg-min" || arg == "--ogg-max" ||
               arg == "--existing" || arg == "--jobs" || arg == "-j" || arg == "--flac-level" ||
               arg == "--opus-bitrate") {
      if (i + 1 >= args.size()) return "option " + arg + " needs a value";
      // The next argument is taken as it stands, even with a leading dash, and the step of `i`
      // keeps it from being read again as an option or file.
      value = args[++i];
    } else {
      return "unknown option " + arg;
    }
    if (arg == "--to") {
      if (!(o.format = OutputFormatOfText(value))) return "--to takes wav, wma, mp3, ogg, flac or opus, not '" + value + "'";
    } else if (arg == "--out") {
      if (value.empty()) return "--out needs a folder";
      o.outDir = value;
    } else if (arg == "--bitrate" || arg == "--ogg-min" || arg == "--ogg-max") {
      // The three rates share one lookup and one message; the nested choice below then picks the
      // field that receives the position.
      const auto index = BitrateIndexOf(value);
      if (!index) return arg + " takes one of 32 40 48 56 64 80 96 112 128 160 192 224 256 320, not '" + value + "'";
      (arg == "--bitrate" ? o.bitrateIndex : arg == "--ogg-min" ? o.oggMinIndex : o.oggMaxIndex) = index;
    } else if (arg == "--existing") {
      if (!(o.existing = PolicyOf(value))) return "--existing takes ask, rename, overwrite or stop";
    } else if (arg == "--jobs" || arg == "-j") {
      if (!(o.jobs = WholeNumber(value, 1, kMaxConversionsAtOnce)))
        return arg + " takes a number from 1 to " + std::to_string(kMaxConversionsAtOnce) + ", not '" + value + "'";
    } else if (arg == "--flac-level") {
      if (!(o.flacLevel = WholeNumber(value, 0, 8))) return "--flac-level takes a number from 0 to 8, not '" + value + "'";
    } else if (arg == "--opus-bitrate") {
      if (!(o.opusBitrate = WholeNumber(value, kMinOpusBitrate, kMaxOpusBitrate)))
        return "--opus-bitrate takes a number from " + std::to_string(kMinOpusBitrate) + " to " +
               std::to_string(kMaxOpusBitrate) + ", not '" + value + "'";
    } else {
      // Reached only through the '=' form, where the name has not been checked yet: "--quiet=1"
      // ends here as unknown option --quiet.
      return "unknown option " + arg;
    }
  }
  return std::nullopt;
}

}  // namespace

void ConvertCommand::PrintHelp(std::ostream& out) const {
  out << "Usage: quaverly-cli convert [options] [--] FILE...\n"
         "Converts each FILE to the output format; tags are carried across.\n\n"
         "Options:\n"
         "  --to FORMAT            output format: wav, wma, mp3, ogg, flac or opus\n"
         "                         (default: the saved output format)\n"
         "  --out DIR              output folder, created when missing (default: next to each source)\n"
         "  --bitrate KBPS         MP3 and WMA bit rate: 32 40 48 56 64 80 96 112 128 160 192 224 256 320\n"
         "  --ogg-min KBPS         Ogg Vorbis minimum bit rate\n"
         "  --ogg-max KBPS         Ogg Vorbis nominal and maximum bit rate\n"
         "  --flac-level N         FLAC compression level, 0 (fastest) to 8 (smallest)\n"
         "  --opus-bitrate KBPS    Opus bit rate, 6 to 510\n"
         "  --replaygain           tag each target with its track gain and peak and, for the\n"
         "                         files of one output folder, the album's\n"
         "  --existing POLICY      when a target exists: ask, rename, overwrite or stop\n"
         "                         (default: ask on a terminal, rename otherwise)\n"
         "  --jobs N, -j N         convert up to N files at once (default: the saved setting,\n"
         "                         one per core); names, prompts and the log stay in file order\n"
         "  --quiet                print nothing but errors\n"
         "  --help                 this text\n\n"
         "Settings are read from Config.ini; options apply to this run only.\n"
         "Ctrl+C (or Escape while the media engine converts) stops the job: the files in\n"
         "progress are not kept, no further file starts. A second Ctrl+C ends the program\n"
         "at once.\n"
         "Exit status: 0 all converted, 1 a file failed or was missing or the job was cancelled,\n"
         "2 bad usage, 130 stopped by Ctrl+C.\n";
}

int ConvertCommand::Run(const std::vector<std::string>& args, CliContext& context) {
  ConvertOptions o;
  // Errors go before help, because the whole line is parsed first: "--help --bogus" prints the
  // error and returns kExitUsage.
  if (const auto error = Parse(args, o)) {
    context.err << "quaverly-cli convert: " << *error << "\nTry 'quaverly-cli convert --help'.\n";
    return kExitUsage;
  }
  if (o.help) {
    PrintHelp(context.out);
    return kExitOk;
  }
  if (o.files.empty()) {
    context.err << "quaverly-cli convert: no files given\nTry 'quaverly-cli convert --help'.\n";
    return kExitUsage;
  }

  // The overrides below change this copy in memory only; nothing here writes it back to the ini
  // file.
  EncoderSettings settings = LoadEncoderSettings(context.paths.ConfigIniForReading());
  if (o.format) settings.outputFormat = *o.format;
  // One option sets both the MP3 and the WMA rate, so it applies whichever of the two formats is
  // chosen. The position comes from the short rate list and fits int8_t.
  if (o.bitrateIndex) settings.mp3Cbr = settings.wmaBitrate = static_cast<int8_t>(*o.bitrateIndex);
  if (o.oggMinIndex) settings.oggMin = static_cast<int8_t>(*o.oggMinIndex);
  if (o.oggMaxIndex) settings.oggMax = static_cast<int8_t>(*o.oggMaxIndex);
  if (o.jobs) settings.jobs = *o.jobs;
  if (o.flacLevel) settings.flacLevel = static_cast<int8_t>(*o.flacLevel);
  if (o.opusBitrate) settings.opusBitrate = *o.opusBitrate;
  // Can only switch the tagging on for this run; without the option a saved setting stays as it
  // is.
  if (o.replayGain) settings.replayGain = 1;

  bool missing = false;
  JobInput input;
  // The format's text also serves as the file extension. An empty text marks a saved number that
  // names no format, and the run ends before any file is looked at.
  input.extension = FormatText(settings.outputFormat);
  if (input.extension.empty()) {
    context.err << "quaverly-cli convert: the saved output format " << settings.outputFormat
                << " is not valid; pass --to\n";
    return kExitUsage;
  }
  // A missing file is reported and left out while the others still convert; `missing` later turns
  // the exit status into kExitFailed.
  for (const std::string& f : o.files) {
    std::error_code ec;
    if (!fs::is_regular_file(f, ec)) {
      context.err << "quaverly-cli convert: " << f << ": no such file\n";
      missing = true;
      continue;
    }
    // Made absolute and tidied by text alone, without resolving symbolic links: in /music,
    // "./a/../b.wav" becomes "/music/b.wav".
    input.sources.push_back(fs::absolute(f, ec).lexically_normal().string());
  }
  input.sameFolder = !o.outDir;
  if (o.outDir) {
    std::error_code ec;
    // The result of the creation is not looked at; the directory test below decides, so a folder
    // that was already there passes as well.
    fs::create_directories(*o.outDir, ec);
    if (!fs::is_directory(*o.outDir, ec)) {
      context.err << "quaverly-cli convert: cannot create the output folder " << *o.outDir << "\n";
      return kExitFailed;
    }
    input.outputFolder = fs::absolute(*o.outDir, ec).lexically_normal().string();
  }

  // Asking needs someone to answer: with input from a pipe or file the default is to rename, which
  // neither waits nor overwrites. An explicit --existing wins in both cases.
  const ExistingPolicy policy =
      o.existing.value_or(context.stdinIsTerminal ? ExistingPolicy::kAsk : ExistingPolicy::kRename);
  TerminalDialog dialog(context.out, context.err, std::cin, policy, context.stdoutIsTerminal, o.quiet);
  ConversionWorker worker(context.paths.programDir, settings);
  // The dialog gets the stop source itself, so Escape can request the same Stop that the worker
  // watches through its token below.
  dialog.OfferEscape(context.stop);
  const JobResult result = worker.Run(BuildConversionJob(input), dialog, context.stop.get_token());
  // A Stop outranks failed and missing files: the status is kExitInterrupted whatever the counts
  // say.
  if (result.stopped) {
    // The worker leaves the summary to the dialog's owner after a Stop.
    if (!o.quiet) context.out << JobSummary(result) << "\n";
    context.out.flush();
    return kExitInterrupted;
  }
  // One failed file, a cancelled job or one missing source is enough for kExitFailed, even when
  // the rest converted.
  const bool allDone = result.failed == 0 && !result.cancelled && !missing;
  return allDone ? kExitOk : kExitFailed;
}

}  // namespace quaverly::cli
