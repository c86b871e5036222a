#pragma once
#include <string_view>

namespace quaverly {

// The standard stream a developer text belongs to, as the documents name it.
enum class LogStream { kStandardOutput, kStandardError };

// Where the core sends the texts it would otherwise print: notices, the
// engine's status line, progress lines. The core itself never writes to
// the terminal; the CLI prints each text on its stream, the GUI shows it
// in the job's log, tests record it.
class ILogSink {
 public:
  virtual ~ILogSink() = default;
  virtual void Write(LogStream stream, std::string_view text) = 0;
};

// A sink that drops every text: the default of callers that show nothing.
ILogSink& SilentLog();

}  // namespace quaverly
