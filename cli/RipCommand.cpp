/*
 * Rips a disc from the command line: parses the options, opens the drive, gathers the album texts,
 * plans a target file per track and runs the job. The settings are loaded first and the options
 * then laid over the copies in memory. Planning ends in a list of tasks, which a dry run prints
 * and a real run moves into a RipJob. That job works on a second thread and reports through
 * TerminalRipDialog, while Run's own thread polls its state and redraws the progress. The
 * context's stop source ends the job early.
 */
#include "cli/RipCommand.h"

#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <thread>

#include "settings/EncoderSettings.h"
#include "cd/CDInfo.h"
#include "cd/DiscLayout.h"
#include "cddb/CddbSettings.h"
#include "cddb/LocalAlbumInfo.h"
#include "cli/Arguments.h"
#include "cli/CdInfoCommand.h"
#include "cli/CdSession.h"
#include "rip/CdTrackExtractor.h"
#include "rip/RipJob.h"
#include "rip/RipPlan.h"
#include "rip/RipTask.h"
#include "rip/TrackProof.h"
#include "musicbrainz/Lookup.h"
#include "musicbrainz/ReleaseCover.h"

namespace quaverly::cli {
namespace fs = std::filesystem;
namespace {

// An empty optional means the option was not given, so the saved setting or the disc decides. This
// keeps "--retries 0" apart from no --retries at all.
struct RipOptions {
  std::optional<int> drive;
  std::optional<int> format;
  std::optional<fs::path> outDir;
  std::optional<std::set<int>> tracks;
  std::optional<std::string> mode;
  std::optional<int> match;            // among several CDDB matches
  std::optional<std::string> release;  // among several MusicBrainz releases: a number or an id
  bool normalize = false;
  bool testAndCopy = false;
  std::optional<int> retries;
  bool dryRun = false;
  bool image = false;
  bool help = false;
};

// "0,3-5" as track numbers 0..99, 0 being the hidden track.
std::optional<std::set<int>> TrackList(std::string_view text) {
  // Takes one item between commas per round: "0,3-5" first gives 0 as both ends, then 3 to 5,
  // leaving {0, 3, 4, 5}. The set drops repeats and sorts, so "5,1,5" is the same as "1,5".
  std::set<int> tracks;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    // Catches a trailing comma. For "1," nothing is left after the comma, and without this test
    // the loop would just end and accept the list.
    if (comma != std::string_view::npos && text.empty()) return std::nullopt;
    const std::size_t dash = item.find('-');
    const auto first = WholeNumber(item.substr(0, dash));
    const auto last = dash == std::string_view::npos ? first : WholeNumber(item.substr(dash + 1));
    // The order test covers the bounds not checked directly: with first at least 0, last at most
    // 99 and first not above last, both lie in 0 to 99. "5-3" is refused rather than swapped.
    if (!first || !last || *first < 0 || *last > 99 || *first > *last) return std::nullopt;
    for (int t = *first; t <= *last; ++t) tracks.insert(t);
  }
  // Reached with an empty set when the text itself is empty, as in "--tracks=", since the loop
  // then never runs.
  if (tracks.empty()) return std::nullopt;
  return tracks;
}

// Parses `args`; on bad usage returns the message.
std::optional<std::string> Parse(const std::vector<std::string>& args, RipOptions& o) {
  // Plain switches are handled first and skip the rest of the round; the other options need a
  // value, as "--to=flac" or "--to flac". A repeated option keeps its last value. --help does not
  // end the parse, so a bad argument after it is still reported instead of the help.
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (arg == "--help" || arg == "-h") {
      o.help = true;
      continue;
    }
    if (arg == "--dry-run") {
      o.dryRun = true;
      continue;
    }
    if (arg == "--normalize") {
      o.normalize = true;
      continue;
    }
    if (arg == "--image") {
      o.image = true;
      continue;
    }
    if (arg == "--test-and-copy") {
      o.testAndCopy = true;
      continue;
    }
    std::string value;
    // Splits at the first equals sign, so the value may contain more of them: "--out=a=b" gives
    // the option "--out" and the folder "a=b".
    if (const auto eq = arg.find('='); eq != std::string::npos && arg.starts_with("--")) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    } else if (arg == "--drive" || arg == "--to" || arg == "--out" || arg == "--tracks" || arg == "--mode" ||
               arg == "--retries" || arg == "--match" || arg == "--release") {
      if (i + 1 >= args.size()) return "option " + arg + " needs a value";
      value = args[++i];
    } else {
      return "unknown argument " + arg;
    }
    if (arg == "--drive") {
      // Assigns and tests in one step. The test asks whether a number was parsed, not whether it
      // is nonzero, so drive 0 is accepted.
      if (!(o.drive = WholeNumber(value, 0))) return "--drive needs a drive number, not '" + value + "'";
    } else if (arg == "--to") {
      if (!(o.format = OutputFormatOfText(value))) return "--to takes wav, mp3, ogg, wma, flac or opus, not '" + value + "'";
    } else if (arg == "--out") {
      if (value.empty()) return "--out needs a folder";
      o.outDir = value;
    } else if (arg == "--tracks") {
      if (!(o.tracks = TrackList(value))) return "--tracks takes track numbers 0 to 99 such as 1,3-5, not '" + value + "'";
    } else if (arg == "--retries") {
      if (!(o.retries = WholeNumber(value, 0, 99))) return "--retries takes a number 0 to 99, not '" + value + "'";
    } else if (arg == "--mode") {
      if (value != "jitter" && value != "secure") return "--mode takes jitter or secure, not '" + value + "'";
      o.mode = value;
    } else if (arg == "--match") {
      if (!(o.match = WholeNumber(value, 1))) return "--match needs a match number, not '" + value + "'";
    } else if (arg == "--release") {
      if (value.empty()) return "--release needs a release number or id";
      o.release = value;
    } else {
      // Reached through the "=" form, which splits any name starting with "--" before it is known:
      // "--foo=1" ends here, and so does "--image=1", as the switches take no value.
      return "unknown option " + arg;
    }
  }
  // Tested after the loop, so the order in which the two options were given does not matter.
  if (o.image && o.tracks) return "--image rips the whole disc and takes no --tracks";
  return std::nullopt;
}

// The disc's table of contents and album texts: what this machine knows,
// then (with CDBBAutoConnect, --match or --release) the servers'. A failed
// lookup keeps what the machine knows and the rip goes on; several answers
// nobody chose between stop it.
// False, with the reason printed, when the rip cannot go on.
bool ReadAlbum(cd::Drive& drive, cd::CDInfo& disc, const RipOptions& o, CliContext& context) {
  const cddb::CddbSettings settings = cddb::CddbSettings::Load(context.paths);
  GenreTable genres(settings.GenreFile());
  cddb::LocalAlbumInfo known(settings, genres);
  // The local source is handed to the drive's read, so a disc this machine knows can get its texts
  // without a server. A failed read is the first of two ways this function stops the rip.
  if (const cd::DiscRead read = drive.ReadDisc(disc, {.known = &known}); !read.ok()) {
    context.err << "quaverly-cli rip: " << read.Text() << "\n";
    return false;
  }
  musicbrainz::FillKnownCredits(context.paths.dataDir, disc);
  // Naming a match or a release asks for the remote lookup even when automatic connection is off;
  // with none of the three the local texts stand.
  if (!settings.autoConnect && !o.match && !o.release) return true;
  const std::optional<long> match = o.match ? std::optional<long>(*o.match) : std::nullopt;
  // Every result but kNoChoice lets the rip go on, a failed lookup included.
  return LookUpAlbumRemotely(disc, settings, genres, match, context, o.release) != RemoteLookup::kNoChoice;
}

// The front cover of the disc's MusicBrainz release, when covers are on;
// none (with a line saying why) when it cannot be had.
std::shared_ptr<const CoverArt> FrontCover(const cd::CDInfo& disc, CliContext& context) {
  // A failure costs only the picture: the reason is printed and the null pointer leaves the tasks
  // without a cover.
  auto cover = musicbrainz::ReleaseFrontCover(disc.musicBrainzReleaseId, context.paths, context.stop.get_token());
  if (!cover) {
    context.err << "quaverly-cli rip: " << cover.text() << "\n";
    return nullptr;
  }
  return *cover;
}

// The sectors of the hidden track before track 1 when they hold audio; 0
// when there is none or it is silence (said on the terminal).
int32_t HiddenTrackToRip(cd::Drive& drive, const cd::DiscLayout& layout, CliContext& context) {
  if (layout.hiddenSectors <= 0) return 0;
  // A probe that fails counts like silence. The 0 returned keeps track 0 out of a default rip and
  // makes Run refuse a --tracks list that names it.
  const ResultOf<bool> audio = cd::HiddenTrackHoldsAudio(drive, layout.hiddenSectors);
  if (!audio) {
    context.err << "quaverly-cli rip: " << audio.text() << "; the hidden track is not ripped\n";
    return 0;
  }
  if (!*audio) {
    context.err << "quaverly-cli rip: the " << layout.hiddenSectors
                << " sectors before track 1 are digital silence and are not ripped\n";
    return 0;
  }
  return layout.hiddenSectors;
}

// The rip dialog on a terminal: status-log lines and messages as lines,
// progress redrawn in place on a terminal.
class TerminalRipDialog : public rip::IRipDialog {
 public:
  explicit TerminalRipDialog(CliContext& context) : context_(context) {}

  void SetMode(rip::RipMode, int, int) override {}
  void StatusLine(const std::string& line) override {
    // Each method that prints takes the lock and wipes the progress line first, so a text starts
    // at column one instead of being appended to half a redrawn line.
    std::lock_guard lock(mutex_);
    ClearProgress();
    context_.out << line << "\n" << std::flush;
  }
  void ShowMessage(const std::string& text) override {
    std::lock_guard lock(mutex_);
    ClearProgress();
    context_.err << "quaverly-cli: " << text << "\n" << std::flush;
  }
  void TrackChecked(const rip::TrackRecord& record) override {
    std::lock_guard lock(mutex_);
    ClearProgress();
    // The AccurateRip line appears only when the record carries a result; the status line below is
    // printed either way.
    if (record.accurateRip) context_.out << "AccurateRip: " << record.accurateRip->text << "\n";
    context_.out << "track " << record.trackNumber << ": " << rip::StatusText(record) << "\n" << std::flush;
  }
  void RipSummary(const std::vector<rip::TrackRecord>& records, const fs::path& log) override {
    std::lock_guard lock(mutex_);
    ClearProgress();
    context_.out << "\nsummary:\n";
    for (const rip::TrackRecord& r : records)
      context_.out << "  track " << r.trackNumber << "  " << r.fileName << "  " << rip::StatusText(r) << "\n";
    context_.out << rip::ProofSummary(records) << "\n";
    if (!log.empty()) context_.out << "rip log: " << log.string() << "\n";
    context_.out << std::flush;
  }
  void RipDone(bool) override {}

  void ShowProgress(const rip::RipState& state) {
    if (!context_.stdoutIsTerminal || state.mode == rip::RipMode::kIdle) return;
    // Copied once, so the decibels and the percentage on a line describe the same peak even if the
    // job raises it meanwhile.
    const int peak = state.peak;
    char line[160];
    // A peak of 16384 shows as -6.02 dB and 50%. Zero has no logarithm and is shown as -96.00 dB.
    // The index currentTask counts from 0, hence the + 1. The carriage return goes back over the
    // old line, and the closing escape erases what a longer one left behind.
    std::snprintf(line, sizeof line, "\rtrack %d (%d/%d): %3d%%  peak %.2f dB = %3d%%  jitter errors %d\x1b[K",
                  state.currentTrack.load(), state.currentTask + 1, state.taskCount.load(), state.percent.load(),
                  peak > 0 ? 20 * std::log10(peak / 32767.0) : -96.0, peak * 100 / 32767,
                  state.jitterErrors.load());
    std::lock_guard lock(mutex_);
    context_.out << line << std::flush;
    progressShown_ = true;
  }
  void EndProgress() {
    std::lock_guard lock(mutex_);
    ClearProgress();
  }

 private:
  // Takes no lock itself: the callers already hold mutex_, and locking a std::mutex twice on one
  // thread is not allowed. Does nothing visible when no progress line is up.
  void ClearProgress() {
    if (progressShown_) context_.out << "\r\x1b[K";
    progressShown_ = false;
  }
  CliContext& context_;
  // Guards the output and progressShown_, as the job reports from the worker thread while Run's
  // thread draws the progress.
  std::mutex mutex_;
  bool progressShown_ = false;
};

}  // namespace

void RipCommand::PrintHelp(std::ostream& out) const {
  out << "Usage: quaverly-cli rip [--drive N] [--to FORMAT] [--out DIR] [--tracks LIST]\n"
         "                        [--mode jitter|secure] [--normalize] [--image]\n"
         "                        [--test-and-copy] [--retries N] [--dry-run]\n"
         "                        [--match N] [--release N|ID]\n"
         "Rips the tracks of the disc in the drive into files named by the template\n"
         "FileFormatString of Brondel.ini (album texts from the CD player file, the local\n"
         "store and, with CDBBAutoConnect, --match or --release, MusicBrainz and/or the\n"
         "CDDB server as [MusicBrainz] Order says), echoing each track's status-log lines\n"
         "with its progress, peak and jitter errors, then each track's proof (AccurateRip,\n"
         "test and copy) and a summary. Tags carry the album artist, disc n/m and\n"
         "MusicBrainz ids; with [MusicBrainz] CoverArt the release's front cover is\n"
         "embedded and saved as cover.jpg beside the first track. Each pregap is ripped\n"
         "into the previous track; audio before track 1 becomes track 00 (digital\n"
         "silence there is skipped). A rip log goes beside the first track (named by\n"
         "LogFileFormatString, default \"%A - %2\"), ending in a SHA-256 line that\n"
         "'quaverly-cli log-check' verifies; it shows accidental changes only. With\n"
         "WriteCueSheet (on by default) a CUE sheet of the same name goes beside it. The\n"
         "options apply to this run only; the settings files stay unchanged.\n"
         "Ctrl+C stops the rip: the unfinished file is removed and the summary printed; a\n"
         "second Ctrl+C ends the program at once.\n\n"
         "Options:\n"
         "  --drive N              the drive (default: the active drive of Brondel.ini)\n"
         "  --to FORMAT            output format: wav, mp3, ogg, wma, flac or opus\n"
         "                         (default: the saved output format)\n"
         "  --out DIR              output folder (default: MP3OutputDir of Brondel.ini)\n"
         "  --tracks LIST          tracks such as 1,3-5; 0 is the hidden track before track 1\n"
         "                         (default: every track, 0 when it holds audio)\n"
         "  --mode jitter|secure   extraction mode (default: the drive's nRippingMode)\n"
         "  --normalize            normalise the ripped tracks\n"
         "  --image                rip the whole disc into one file with a CUE sheet of\n"
         "                         its tracks and indexes\n"
         "  --test-and-copy        read each track twice and compare the passes' CRC32\n"
         "                         (one read when AccurateRip confirms the first)\n"
         "  --retries N            further reads when the passes differ (default 5)\n"
         "  --dry-run              print the file each track would be ripped to, rip nothing\n"
         "  --match N              the Nth of several CDDB matches\n"
         "  --release N|ID         the Nth of several MusicBrainz releases, or its id; without\n"
         "                         --match/--release a terminal is asked, else the matches\n"
         "                         are listed and the rip fails\n"
         "Exit status: 0 every track ripped (or kept) without an uncorrected error (or with\n"
         "one its proof shows harmless), 1 a failure, an unproven uncorrected error, a\n"
         "suspicious or not accurate track, no drive, no disc or nothing to rip, 2 bad\n"
         "usage, 130 stopped by Ctrl+C.\n";
}

int RipCommand::Run(const std::vector<std::string>& args, CliContext& context) {
  RipOptions o;
  if (const auto error = Parse(args, o)) {
    context.err << "quaverly-cli rip: " << *error << "\nTry 'quaverly-cli rip --help'.\n";
    return kExitUsage;
  }
  if (o.help) {
    PrintHelp(context.out);
    return kExitOk;
  }
  const fs::path ini = context.paths.BrondelIni();
  rip::RipRequest request;
  request.paths = context.paths;
  // Made absolute here, so a relative folder is resolved against the directory the command was
  // started in.
  if (o.outDir) request.outputFolder = fs::absolute(*o.outDir);  // else the settings' MP3OutputDir
  request.outputSettings = LoadEncoderSettings(context.paths.ConfigIniForReading());
  if (o.format) request.outputSettings.outputFormat = *o.format;

  int status = kExitOk;
  // On failure the session is empty and status holds the exit code to return.
  auto session = OpenCdSession(context, o.drive, "quaverly-cli rip: ", status);
  if (!session) return status;
  if (o.mode) session->drive.Settings().nRippingMode = *o.mode == "secure" ? 1 : 0;  // this run only
  cd::CDInfo disc(ini);
  if (!ReadAlbum(session->drive, disc, o, context)) return kExitFailed;

  const cd::DiscLayout layout = cd::ReadDiscLayout(session->drive, disc);
  for (const std::string& note : layout.notes) context.err << "quaverly-cli rip: " << note << "\n";
  request.hiddenTrackSectors = HiddenTrackToRip(session->drive, layout, context);
  // The request holds just a pointer, so layout must stay alive for as long as the request is
  // used.
  request.layout = &layout;
  request.drive = rip::DescribeDrive(session->drive);

  std::set<int> tracks;
  // Bounded by the array as well as by the disc's own count, so a large trackCount cannot run the
  // loop past the table.
  for (int i = 0; i < disc.trackCount && i < cd::CDInfo::kMaxEntries - 1; ++i) tracks.insert(disc.tracks[i].trackNumber);
  if (o.tracks) {
    if (o.tracks->contains(0) && request.hiddenTrackSectors == 0) {
      context.err << "quaverly-cli rip: --tracks names track 0, but the disc holds no audio before track 1\n";
      return kExitUsage;
    }
    // A number the disc lacks is only warned about, so one wrong number does not stop the others;
    // the list still goes to PlanRip as given.
    for (const int t : *o.tracks)
      if (t > 0 && !tracks.contains(t)) context.err << "quaverly-cli rip: the disc has no track " << t << "\n";
    tracks = *o.tracks;
  } else if (request.hiddenTrackSectors > 0) {
    // Without --tracks the hidden track joins by itself: three tracks with audio before the first
    // become {0, 1, 2, 3}. An explicit list gets it only by naming 0.
    tracks.insert(0);
  }
  auto plan = rip::PlanRip(disc, tracks, request,
                           [&](const std::string& note) { context.err << "quaverly-cli rip: " << note << "\n"; });
  if (!plan) {
    context.err << "quaverly-cli rip: " << plan.text() << "\n";
    return kExitFailed;
  }
  if (plan->tasks.empty()) {
    context.err << "quaverly-cli rip: no audio track to rip\n";
    return kExitFailed;
  }
  // Done before the dry run, so "--image --dry-run" prints the target of the image plan.
  if (o.image) {
    if (Result image = rip::PlanDiscImage(*plan); !image) {
      context.err << "quaverly-cli rip: " << image.text() << "\n";
      return kExitFailed;
    }
    plan->settings.config.WriteCueSheet = 1;  // the image's layout is in its sheet alone
  }
  // Stops after the disc read, the lookup and the planning, so the paths come from the same plan a
  // real rip would use, and before the cover is fetched or any track extracted.
  if (o.dryRun) {
    for (const rip::RipTask& task : plan->tasks) context.out << task.targetPath.string() << "\n";
    return kExitOk;
  }

  const auto cover = FrontCover(disc, context);
  // The tasks share one picture through the pointer instead of each holding a copy.
  for (rip::RipTask& task : plan->tasks) task.cover = cover;
  // These options can only switch a setting on; when one is absent the saved value stays in force.
  if (o.normalize) plan->settings.config.bNormTrackalization = 1;
  if (o.testAndCopy) plan->settings.config.TestAndCopy = 1;
  if (o.retries) plan->settings.config.TestAndCopyRetries = *o.retries;
  rip::CdTrackExtractor extractor(session->drive.index());
  TerminalRipDialog dialog(context);
  // The plan's tasks and settings are moved out, so the plan must not be used below. The extractor
  // and dialog are declared before the job and therefore outlive it.
  rip::RipJob job(std::move(plan->tasks), std::move(plan->settings), extractor, dialog);
  bool success = false;
  {
    // A stop requested during the setup ends the job before its first track.
    const std::stop_callback stopJob(context.stop.get_token(), [&job] { job.state().RequestStop(); });
    // Declared after stopJob, so on leaving the block the worker is joined first and the stop
    // callback is removed second. A stop thus reaches the job until RipFunc has returned, and
    // success is read only after the join.
    std::jthread worker([&job, &success] { success = job.RipFunc(); });
    // Looks at the job four times a second, so its end is noticed up to 250 ms late.
    while (!job.state().finished) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      dialog.ShowProgress(job.state());
    }
  }
  // The loop may draw once more after the job's last message, so the leftover progress line is
  // wiped before anything else is printed.
  dialog.EndProgress();
  // The job may have no status log, or one whose file was never created; the path is printed only
  // when the file exists.
  if (const rip::RipStatusLog* log = job.statusLog(); log && fs::exists(log->path()))
    context.out << "status log: " << log->path().string() << "\n";
  // Comes before the look at success, so a stopped run reports the interruption whatever the job
  // returned.
  if (context.stop.stop_requested()) {
    context.err << "quaverly-cli rip: stopped by Ctrl+C\n";
    return kExitInterrupted;
  }
  if (!success) context.err << "quaverly-cli rip: not every track was ripped cleanly (see the lines above)\n";
  return success ? kExitOk : kExitFailed;
}

}  // namespace quaverly::cli
