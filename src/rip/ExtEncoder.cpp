/*
 * Encodes a finished WAV file by running a separate program. The options text is split into words,
 * its placeholders are filled in, and the program is spawned with silenced streams and polled
 * until it exits or a stop is requested. It writes to a temporary file, and only an exit code of 0
 * together with non-empty output leads to Commit, which puts the target in place.
 */
#include "rip/ExtEncoder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "rip/EncoderLibrary.h"
#include "rip/TargetFile.h"

extern char** environ;

namespace quaverly::rip {
namespace {

using namespace std::chrono_literals;

// Quotes may open or close inside a word, and an unclosed one runs to the end of the text. For
// example, -b "my file" "" gives three words: -b, my file and an empty one.
std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (const char c : text) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;  // "" is an empty argument
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord) words.push_back(std::move(word));
      // A moved-from string has no guaranteed content, so it is cleared before the next word is
      // collected.
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

class SpawnActions {
 public:
  SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  // The program's standard streams go nowhere: the core writes nothing to
  // the terminal, and neither does a program it runs.
  bool Silence() {
    for (int fd = 0; fd <= 2; ++fd) {
      // The opens take place in the child, so this process keeps its own streams.
      if (!ok_ || posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0) != 0) {
        return false;
      }
    }
    return true;
  }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

// Waits for `child`; a stop request ends it (terminate, then kill). Returns
// the exit status, or -1 when it did not exit normally.
int WaitFor(pid_t child, const std::stop_token& stop) {
  int status = 0;
  auto stopRequestedAt = std::chrono::steady_clock::time_point{};
  bool terminated = false;
  for (;;) {
    // WNOHANG returns at once while the child runs, which lets the loop watch for a stop request
    // every 10 ms.
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    // An interrupted wait is simply retried; any other error means there is no child left to wait
    // for.
    if (done < 0 && errno != EINTR) return -1;
    if (stop.stop_requested()) {
      if (!terminated) {
        kill(child, SIGTERM);
        terminated = true;
        stopRequestedAt = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - stopRequestedAt > 2s) {
        kill(child, SIGKILL);
      }
    }
    std::this_thread::sleep_for(10ms);
  }
  // Once a stop was sent the result is a failure even if the program exited with 0, as its output
  // may be incomplete.
  if (terminated) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

CExtEncoder::CExtEncoder(const EncoderTypeInfo& info, const EncoderEnvironment& environment)
    : CEncoder(info, environment) {
  library = environment_.extEncPath;
  // Non-empty ExtEncOpts override the strUser1 that the base constructor read from the settings;
  // empty ones leave it.
  strUser1 = environment_.extEncOpts.empty() ? strUser1 : environment_.extEncOpts;
  // Type 1 has no in-process form: it always runs its program after the rip.
  inProcess = false;
}

// Splitting comes before replacement, so a path with blanks stays one argument: "-b %3 %1" with
// bit rate 192 and input "/tmp/my song.wav" gives -b, 192 and /tmp/my song.wav.
std::vector<std::string> CExtEncoder::BuildArguments(const std::string& options, const std::string& input,
                                                     const std::string& output, int bitRate, int mode) {
  const std::string values[] = {input, output, std::to_string(bitRate), std::to_string(mode)};
  std::vector<std::string> arguments;
  for (const std::string& word : SplitWords(options)) {
    std::string argument;
    for (std::size_t i = 0; i < word.size(); ++i) {
      // Other uses of % stay literal, including %5 and a % at the end. Only one digit is read, so
      // %12 is the input followed by "2".
      if (word[i] == '%' && i + 1 < word.size() && word[i + 1] >= '1' && word[i + 1] <= '4') {
        argument += values[word[i + 1] - '1'];
        ++i;
      } else {
        argument += word[i];
      }
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

Result CExtEncoder::RunExternalEncoder(const std::filesystem::path& input, std::stop_token stop) {
  const std::filesystem::path program = library;
  struct stat programStatus {};
  // The regular-file test is needed because directories can also pass the X_OK check.
  if (program.empty() || stat(program.c_str(), &programStatus) != 0 || !S_ISREG(programStatus.st_mode) ||
      access(program.c_str(), X_OK) != 0) {
    return Result::Error(CannotLoadEncoderText(program));
  }
  if (targetPath_.empty()) return Result::Error(CannotCreateText(targetPath_));
  auto target = TargetFile::Create(targetPath_, replaceExisting, false);
  if (!target) return target.status();

  std::vector<std::string> arguments = {program.string()};
  for (std::string& argument :
       BuildArguments(strUser1, input.string(), target->temporaryPath().string(), nBitRate, nMode)) {
    arguments.push_back(std::move(argument));
  }
  std::vector<char*> argv;
  // argv points into the strings of arguments, so that vector must not change until the spawn has
  // returned.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  SpawnActions actions;
  if (!actions.Silence()) return Result::Error("Could not start " + program.string());
  pid_t child = 0;
  if (posix_spawn(&child, program.c_str(), actions.get(), nullptr, argv.data(), environ) != 0) {
    return Result::Error(CannotLoadEncoderText(program));
  }
  const int exitCode = WaitFor(child, stop);
  // A negative code covers a stop request, death by a signal and a failed wait.
  if (exitCode != 0) {
    if (exitCode < 0) return Result::Error("External encoder " + program.string() + " was stopped");
    return Result::Error("External encoder " + program.string() + " failed with exit code " +
                         std::to_string(exitCode));
  }
  std::error_code error;
  // For a missing file file_size returns a huge value, not 0, and sets error, so both tests are
  // needed.
  if (std::filesystem::file_size(target->temporaryPath(), error) == 0 || error) {
    return Result::Error("External encoder " + program.string() + " wrote no output");
  }
  return target->Commit();
}

}  // namespace quaverly::rip
