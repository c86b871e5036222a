#pragma once
#include <iosfwd>
#include <stop_token>
#include <string>
#include <vector>

#include "common/AppPaths.h"

namespace quaverly::cli {

// Exit statuses shared by every verb.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;  // 128 + SIGINT, as a shell reports it

struct CliContext {
  AppPaths paths;
  std::ostream& out;
  std::ostream& err;
  bool stdinIsTerminal = false;
  bool stdoutIsTerminal = false;
  // The run's Stop: Ctrl+C (and Escape where a verb offers it) requests it;
  // a verb ends what it does at the next safe point, leaving nothing half
  // written, and the program exits with kExitInterrupted.
  std::stop_source stop;
};

// One verb of quaverly-cli.
class CliCommand {
 public:
  virtual ~CliCommand() = default;
  virtual const char* Name() const = 0;
  virtual const char* Summary() const = 0;
  virtual void PrintHelp(std::ostream& out) const = 0;
  virtual int Run(const std::vector<std::string>& args, CliContext& context) = 0;
};

}  // namespace quaverly::cli
