#include "cli/RipCommand.h"

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <thread>

#include "app/EncoderSettings.h"
#include "cd/CDExtract.h"
#include "cd/CDInfo.h"
#include "cd/CdLayer.h"
#include "cd/RipSettings.h"
#include "common/PrivateProfile.h"
#include "rip/CdTrackExtractor.h"
#include "rip/RipJob.h"
#include "rip/RipTask.h"

namespace quaverly::cli {
namespace fs = std::filesystem;
namespace {

struct RipOptions {
  std::optional<int> drive;
  std::optional<int32_t> format;  // OutputFormat
  std::optional<std::string> out;
  std::optional<std::set<int>> tracks;
  std::optional<int> mode;
  bool normalise = false;
  bool dryRun = false;
};

std::optional<int> Number(const std::string& text, int low, int high) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || v < low || v > high) return std::nullopt;
  return static_cast<int>(v);
}

// "1,3-5" -> {1, 3, 4, 5}.
std::optional<std::set<int>> TrackList(const std::string& text) {
  std::set<int> tracks;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string item = text.substr(at, comma - at);
    const std::size_t dash = item.find('-');
    const auto first = Number(item.substr(0, dash), 1, 99);
    const auto last = dash == std::string::npos ? first : Number(item.substr(dash + 1), 1, 99);
    if (!first || !last || *last < *first) return std::nullopt;
    for (int t = *first; t <= *last; ++t) tracks.insert(t);
    at = comma + 1;
  }
  return tracks;
}

std::optional<std::string> Parse(const std::vector<std::string>& args, RipOptions& o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--normalize") {
      o.normalise = true;
      continue;
    }
    if (arg == "--dry-run") {
      o.dryRun = true;
      continue;
    }
    if (i + 1 >= args.size()) return "option " + arg + " needs a value";
    const std::string& value = args[++i];
    if (arg == "--drive") {
      if (!(o.drive = Number(value, 0, 255))) return "--drive needs a drive number";
    } else if (arg == "--to") {
      const char* names[] = {"wav", "wma", "mp3", "ogg"};  // by OutputFormat index
      for (int32_t f = 0; f < 4; ++f)
        if (value == names[f]) o.format = f;
      if (!o.format) return "--to takes wav, mp3, ogg or wma";
    } else if (arg == "--out") {
      if (value.empty()) return "--out needs a folder";
      o.out = value;
    } else if (arg == "--tracks") {
      if (!(o.tracks = TrackList(value))) return "--tracks takes a list like 1,3-5";
    } else if (arg == "--mode") {
      if (value != "jitter" && value != "secure") return "--mode takes jitter or secure";
      o.mode = value == "secure" ? 1 : 0;
    } else {
      return "unknown option " + arg;
    }
  }
  return std::nullopt;
}

// The rip dialog on a terminal: status-log lines and messages as lines,
// progress redrawn in place on a terminal.
class TerminalRipDialog : public rip::IRipDialog {
 public:
  explicit TerminalRipDialog(CliContext& context) : context_(context) {}

  void SetMode(rip::RipMode, int, int) override {}
  void StatusLine(const std::string& line) override {
    std::lock_guard lock(mutex_);
    ClearProgress();
    context_.out << line << "\n" << std::flush;
  }
  void ShowMessage(const std::string& text) override {
    std::lock_guard lock(mutex_);
    ClearProgress();
    context_.err << "quaverly-cli: " << text << "\n" << std::flush;
  }
  void RipDone(bool) override {}

  void ShowProgress(const rip::RipState& state) {
    if (!context_.stdoutIsTerminal || state.mode == rip::RipMode::kIdle) return;
    const int peak = state.peak;
    char line[160];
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
  void ClearProgress() {
    if (progressShown_) context_.out << "\r\x1b[K";
    progressShown_ = false;
  }
  CliContext& context_;
  std::mutex mutex_;
  bool progressShown_ = false;
};

// SIGINT held back for the whole run and taken by the waiting loop, so
// Ctrl+C becomes Stop without a signal handler.
class InterruptWait {
 public:
  InterruptWait() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    blocked_ = pthread_sigmask(SIG_BLOCK, &set_, &previous_) == 0;
  }
  ~InterruptWait() {
    if (!blocked_) return;
    // A Ctrl+C that came in late is taken here, not delivered on unblocking.
    const timespec none{};
    while (sigtimedwait(&set_, nullptr, &none) == SIGINT) {
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  InterruptWait(const InterruptWait&) = delete;
  InterruptWait& operator=(const InterruptWait&) = delete;

  // Waits up to `ms`; true when Ctrl+C was pressed.
  bool Wait(int ms) {
    const timespec timeout{ms / 1000, (ms % 1000) * 1000000L};
    return blocked_ && sigtimedwait(&set_, nullptr, &timeout) == SIGINT;
  }

 private:
  sigset_t set_{};
  sigset_t previous_{};
  bool blocked_ = false;
};

// Ends the CD layer whichever way the command leaves.
struct CdSession {
  ~CdSession() { cd::CR_DeInit(); }
};

}  // namespace

void RipCommand::PrintHelp(std::ostream& out) const {
  out << "Usage: quaverly-cli rip [--drive N] [--to wav|mp3|ogg|wma] [--out DIR] [--tracks 1,3-5]\n"
         "                        [--mode jitter|secure] [--normalize] [--dry-run]\n"
         "Rips the tracks of the disc in the drive (all, or those of --tracks) into DIR,\n"
         "named by the ripping settings' FileFormatString, with album information from the\n"
         "local CD database and CD player file (the disc's default texts otherwise). Each\n"
         "track's status-log lines are echoed; Ctrl+C stops the rip and removes the\n"
         "unfinished file. --to defaults to the main window's output format, --out to\n"
         "MP3OutputDir, --mode to the drive's nRippingMode. --dry-run prints the target\n"
         "names only. Options apply to this run; the settings files stay unchanged.\n"
         "Exit status: 0 every track ripped without an uncorrected error, 1 otherwise,\n"
         "2 bad usage.\n";
}

int RipCommand::Run(const std::vector<std::string>& args, CliContext& context) {
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      PrintHelp(context.out);
      return kExitOk;
    }
  }
  // Ctrl+C is Stop from here on; before the worker runs it ends the setup.
  InterruptWait interrupt;
  RipOptions o;
  if (const auto error = Parse(args, o)) {
    context.err << "quaverly-cli: " << *error << "\n";
    return kExitUsage;
  }
  const fs::path ini = context.paths.BrondelIni();
  CdSession session;
  if (cd::CR_Init(ini) != 0) {
    context.err << "quaverly-cli: no CD drive found\n";
    return kExitFailed;
  }
  if (o.drive) {
    if (*o.drive >= cd::CR_GetDriveCount()) {
      context.err << "quaverly-cli: there is no drive " << *o.drive << " (drives: " << cd::CR_GetDriveCount() << ")\n";
      return kExitUsage;
    }
    cd::CR_SetActiveDrive(*o.drive);
  }
  if (o.mode) cd::CR_Instance()->Active().nRippingMode = *o.mode;  // this run only
  if (cd::CR_TestUnitReady() != 1) {
    context.err << "quaverly-cli: the drive has no disc ready\n";
    return kExitFailed;
  }
  cd::CDInfo disc(ini);
  disc.ReadToc();
  if (disc.trackCount < 1) {
    context.err << "quaverly-cli: the disc has no table of contents\n";
    return kExitFailed;
  }
  disc.ReadCDInfo();

  rip::RipJobSettings settings;
  settings.config.Load(ini, context.paths);
  settings.outputSettings = LoadEncoderSettings(context.paths.ConfigIniForReading());
  settings.brondelIni = PrivateProfile::Load(ini);
  settings.programFolder = context.paths.programDir;
  if (o.normalise) settings.config.bNormTrackalization = 1;
  const int32_t format = o.format.value_or(settings.outputSettings.outputFormat);
  settings.outputSettings.outputFormat = format;

  std::set<int> ticked;
  if (o.tracks) {
    ticked = *o.tracks;
    for (const int t : ticked) {
      if (t > disc.trackCount) {
        context.err << "quaverly-cli: the disc has no track " << t << " (tracks: " << disc.trackCount << ")\n";
        return kExitUsage;
      }
    }
  } else {
    for (int t = 1; t <= disc.trackCount; ++t) ticked.insert(t);
  }
  const fs::path outDir = o.out ? fs::absolute(*o.out) : fs::path(settings.config.MP3OutputDir);
  auto tasks = rip::BuildRipTasks(disc, ticked, settings.config, outDir, format,
                                  [&context](const std::string& note) { context.err << note << "\n"; });
  if (!tasks) {
    context.err << "quaverly-cli: " << tasks.text() << "\n";
    return kExitUsage;
  }
  if (tasks->empty()) {
    context.err << "quaverly-cli: no audio track to rip\n";
    return kExitFailed;
  }
  if (o.dryRun) {
    const std::string extension = rip::ExtensionOfOutputFormat(format);
    for (rip::RipTask& task : *tasks) context.out << task.targetPath.replace_extension(extension).string() << "\n";
    return kExitOk;
  }

  rip::CdTrackExtractor extractor;
  TerminalRipDialog dialog(context);
  rip::RipJob job(std::move(*tasks), std::move(settings), extractor, dialog);
  if (interrupt.Wait(0)) job.state().RequestStop();
  bool success = false;
  {
    std::jthread worker([&job, &success] { success = job.RipFunc(); });
    while (!job.state().finished) {
      if (interrupt.Wait(250)) job.state().RequestStop();
      dialog.ShowProgress(job.state());
    }
  }
  dialog.EndProgress();
  if (job.state().aborted() && !success) context.err << "quaverly-cli: the rip was stopped or failed\n";
  return success ? kExitOk : kExitFailed;
}

}  // namespace quaverly::cli
