/*
 * Extracts one audio track of a disc to a WAV file. The options are parsed before the drive is
 * opened, then the track's sectors are looked up in the table of contents, and a loop moves chunks
 * from the track reader to a staged file. That file gets its final name only after the last chunk,
 * so stopping, a read failure or a write failure leaves the target as it was. Uncorrected sectors
 * do not end the loop: they are collected, listed after the file is in place, and turned into a
 * failing exit status.
 */
#include "cli/CdExtractCommand.h"

#include "cli/Arguments.h"
#include "cli/CdSession.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <ostream>
#include <unistd.h>

#include "cd/CDInfo.h"
#include "cd/Drive.h"
#include "common/PendingFile.h"
#include "pipeline/SndFile.h"

namespace quaverly::cli {
namespace fs = std::filesystem;
namespace {

// An empty optional means the option was not given, which is different from a given 0: mode and
// paranoia then stay as the drive's settings have them.
struct ExtractOptions {
  std::optional<int> drive;
  std::optional<int> mode;
  std::optional<int> paranoia;
  std::optional<int> track;
  bool overwrite = false;
  std::string out;
};

// Returns the error text, or nullopt when all is well, so a result that holds a value means
// failure. On failure the options may be partly filled and must not be used. A repeated option
// overrides the earlier one, but a second output name is refused.
std::optional<std::string> Parse(const std::vector<std::string>& args, ExtractOptions& o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--overwrite") {
      o.overwrite = true;
      continue;
    }
    // Anything without a leading '-' is the output name, and so is a lone "-", being shorter than
    // two characters.
    if (arg.size() < 2 || arg[0] != '-') {
      if (!o.out.empty()) return "one output file only";
      o.out = arg;
      continue;
    }
    // From here on every option takes a value, and the next argument is used whatever it looks
    // like: in "--drive --track 3" the value is "--track", which is refused as a drive number.
    if (i + 1 >= args.size()) return "option " + arg + " needs a value";
    const std::string& value = args[++i];
    if (arg == "--drive") {
      // Assigns and tests in one step. The test asks whether there is a number at all, so drive 0
      // passes.
      if (!(o.drive = WholeNumber(value, 0, 255))) return "--drive needs a drive number";
    } else if (arg == "--track") {
      if (!(o.track = WholeNumber(value, 1, 99))) return "--track takes 1 to 99";
    } else if (arg == "--mode") {
      if (value != "jitter" && value != "secure") return "--mode takes jitter or secure";
      o.mode = value == "secure" ? 1 : 0;
    } else if (arg == "--paranoia") {
      if (!(o.paranoia = WholeNumber(value, 0, 3))) return "--paranoia takes 0 to 3";
    } else {
      return "unknown option " + arg;
    }
  }
  if (!o.track) return "--track is required";
  if (o.out.empty()) return "no output file";
  return std::nullopt;
}

// The WAV target, written under a PendingFile's hidden name in its folder
// and moved into place when complete; removed when the extraction does not
// finish.
class StagedWav {
 public:
  // The writer is opened on the pending file's path, and only if that file could be created;
  // otherwise writer_ stays empty and ok() is false.
  explicit StagedWav(const fs::path& target) : pending_(PendingFile::Create(target)) {
    if (pending_) writer_.emplace(pending_->path(), 44100, 2);
  }
  StagedWav(const StagedWav&) = delete;
  StagedWav& operator=(const StagedWav&) = delete;

  // Has to be true before Write or Commit is called, since both use writer_ without a check of
  // their own.
  bool ok() const { return writer_ && writer_->ok(); }
  bool Write(const int16_t* items, int64_t count) { return writer_->WriteItems(items, count); }
  // Completes the file and renames it; an existing target is replaced only when allowed.
  std::string Commit(bool overwrite) {
    // The writer is closed before the rename, so that the file is complete when it appears under
    // its final name. An empty text means success.
    if (!writer_->Close()) return "cannot write " + pending_->path();
    if (Result renamed = pending_->Commit(overwrite); !renamed) return renamed.text();
    return {};
  }

 private:
  ResultOf<PendingFile> pending_;
  std::optional<SndFileWriter> writer_;  // closed before the file is dropped
};

struct TrackRange {
  int32_t start = 0;
  int32_t end = 0;
};

// The track's sectors from the disc's table of contents, or an exit status.
std::optional<TrackRange> FindTrack(cd::Drive& drive, int track, CliContext& context, int& status) {
  // The caller reads status only when no range comes back. A disc that cannot be read counts as a
  // failure; from the next assignment on, a wrong track number counts as bad usage.
  status = kExitFailed;
  cd::CDInfo info(context.paths.BrondelIni());
  if (const cd::DiscRead read = drive.ReadDisc(info); !read.ok()) {
    context.err << "quaverly-cli: " << read.Text() << "\n";
    return std::nullopt;
  }
  status = kExitUsage;
  // A negative start sector is how a track number that is not on the disc shows itself.
  if (info.GetStartSector(track) < 0) {
    context.err << "quaverly-cli: the disc has no track " << track << " (tracks: " << info.trackCount << ")\n";
    return std::nullopt;
  }
  if (!info.IsAudioTrack(track)) {
    context.err << "quaverly-cli: track " << track << " is not an audio track\n";
    return std::nullopt;
  }
  return TrackRange{info.GetStartSector(track), info.GetEndSector(track)};
}

// The leading carriage return rewrites the same terminal line, and the flush is needed because no
// line end follows. Peak is a share of 32768: 16384 shows as 50%.
void ShowProgress(CliContext& context, int track, const cd::TrackReader& reader) {
  char line[96];
  std::snprintf(line, sizeof line, "\rtrack %d: %3d%%  peak %3d%%  jitter errors %d", track, reader.percent(),
                reader.peak() * 100 / 32768, reader.jitterErrors());
  context.out << line << std::flush;
}

int Extract(const ExtractOptions& o, cd::Drive& drive, const TrackRange& range, std::stop_token stop,
            CliContext& context) {
  auto reader = drive.OpenTrack(range.start, range.end);
  if (!reader) {
    context.err << "quaverly-cli: the drive's settings allow no extraction (nRippingMode, nNumReadSectors)\n";
    return kExitFailed;
  }
  // The reader sets the chunk size in bytes. The item count is rounded up, so an odd size still
  // fits: 4705 bytes need 2353 items.
  const int32_t bufferSize = reader->chunkBytes();
  StagedWav wav(o.out);
  if (!wav.ok()) {
    context.err << "quaverly-cli: cannot write next to " << o.out << "\n";
    return kExitFailed;
  }
  // 16-bit items, handed to the extraction as the bytes they are.
  std::vector<int16_t> items(static_cast<std::size_t>(bufferSize + 1) / 2);
  const std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(items.data()), static_cast<std::size_t>(bufferSize));
  std::vector<std::pair<int32_t, int32_t>> uncorrected;
  cd::ChunkOutcome outcome = cd::ChunkOutcome::kOk;
  while (true) {
    const cd::Chunk chunk = reader->Next(bytes, stop);
    outcome = chunk.outcome;
    // Tested before the chunk is used, so data that arrives along with a stop, a failure or the
    // end is not written.
    if (stop.stop_requested() || outcome == cd::ChunkOutcome::kFailed || outcome == cd::ChunkOutcome::kDone) break;
    if (chunk.errorSectors) uncorrected.emplace_back(chunk.errorSectors->from, chunk.errorSectors->to);
    // The count is in 16-bit items, not bytes: 4704 bytes are 2352 items.
    if (!wav.Write(items.data(), chunk.bytes / 2)) {
      context.err << "\nquaverly-cli: cannot write " << o.out << "\n";
      return kExitFailed;
    }
    if (context.stdoutIsTerminal) ShowProgress(context, *o.track, *reader);
  }
  if (context.stdoutIsTerminal) context.out << "\n";
  // Comes before the look at the outcome, so a stop wins over a failed chunk, and even over a
  // finished track: nothing is committed then.
  if (stop.stop_requested()) {
    context.err << "quaverly-cli: stopped by Ctrl+C; " << o.out << " not written\n";
    return kExitInterrupted;
  }
  if (outcome == cd::ChunkOutcome::kFailed) {
    context.err << "quaverly-cli: the extraction failed\n";
    return kExitFailed;
  }
  if (const std::string error = wav.Commit(o.overwrite); !error.empty()) {
    context.err << "quaverly-cli: " << error << "\n";
    return kExitFailed;
  }
  context.out << "peak: " << reader->peak() * 100 / 32768 << "%\n";
  context.out << "jitter errors: " << reader->jitterErrors() << "\n";
  for (const auto& [from, to] : uncorrected)
    context.out << "uncorrected: sectors " << from << "-" << to - 1 << "\n";
  // The WAV file is already in place here. Its uncorrected ranges exclude their last value, so 100
  // to 103 is printed as 100-102.
  return uncorrected.empty() ? kExitOk : kExitFailed;
}

}  // namespace

void PrintCdExtractHelp(std::ostream& out) {
  out << "Usage: quaverly-cli cd extract [--drive N] [--mode jitter|secure] [--paranoia 0..3]\n"
         "                                [--overwrite] --track N OUT.wav\n"
         "'extract' reads one track to a 44,100 Hz 16-bit stereo WAV file: with jitter\n"
         "correction (jitter) or through the paranoia engine (secure) at level 0..3;\n"
         "both default to the drive's nRippingMode and nParanoiaMode. It prints the\n"
         "jitter-error count and the sectors of every uncorrected error. An existing\n"
         "OUT.wav is replaced only with --overwrite. Ctrl+C stops and writes nothing; a\n"
         "second Ctrl+C ends the program at once. Exit status: 0 clean, 1 uncorrected\n"
         "errors or a failure, 2 bad usage, 130 stopped by Ctrl+C.\n";
}

int RunCdExtract(const std::vector<std::string>& args, CliContext& context) {
  ExtractOptions o;
  if (AsksForHelp(args)) {
    PrintCdExtractHelp(context.out);
    return kExitOk;
  }
  if (const auto error = Parse(args, o)) {
    context.err << "quaverly-cli: " << *error << "\n";
    return kExitUsage;
  }
  int status = kExitOk;
  auto session = OpenCdSession(context, o.drive, "quaverly-cli: ", status);
  if (!session) return status;
  // This run only: the settings file is never written.
  cd::DriveParams& settings = session->drive.Settings();
  // Tests for presence, not value: jitter is 0 and must still override the setting.
  if (o.mode) settings.nRippingMode = *o.mode;
  if (o.paranoia) settings.nParanoiaMode = *o.paranoia;
  const auto range = FindTrack(session->drive, *o.track, context, status);
  if (!range) return status;
  // A stop during the disc read ends here, before a staged file is created.
  if (context.stop.stop_requested()) return kExitInterrupted;
  return Extract(o, session->drive, *range, context.stop.get_token(), context);
}

}  // namespace quaverly::cli
