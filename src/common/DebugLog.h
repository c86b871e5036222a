#pragma once
#include <filesystem>
#include <string_view>

namespace quaverly {

// The process-wide debug log: each call appends one line
// "PPPP-HHMMSS (ticks): text" to ./CDRipDllLog.txt in the current folder,
// while the global switch is on. A file that cannot be opened is skipped.
void DebugLogWrite(std::string_view text);
void DebugLogf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The global switch: on at start; the application sets it once from
// "DebugCDRip" (DebugLogSwitch) and nothing else changes it.
void SetDebugLogEnabled(bool on);
bool DebugLogEnabled();

// The global switch as "DebugCDRip" of section "Debug" in Brondel.ini says.
bool ReadDebugLogSwitch(const std::filesystem::path& brondelIni);

// Holds the global switch at a value for its lifetime and puts the previous
// value back after; the application owns one.
class DebugLogSwitch {
 public:
  explicit DebugLogSwitch(bool on) : previous_(DebugLogEnabled()) { SetDebugLogEnabled(on); }
  ~DebugLogSwitch() { SetDebugLogEnabled(previous_); }
  DebugLogSwitch(const DebugLogSwitch&) = delete;
  DebugLogSwitch& operator=(const DebugLogSwitch&) = delete;

 private:
  bool previous_;
};

// Formats the line the log writes (without the trailing newline).
std::string FormatDebugLogLine(std::string_view text);

// One module's switch: an integer key of section "Debug" in Brondel.ini,
// read when the module's object is built.
class ModuleLog {
 public:
  ModuleLog() = default;
  ModuleLog(const std::filesystem::path& brondelIni, std::string_view key);
  explicit ModuleLog(bool enabled) : enabled_(enabled) {}

  bool enabled() const { return enabled_; }
  // The location line "!!%11s %4d: " with the source's file name.
  void Location(const char* sourceFile, int line) const;

 private:
  bool enabled_ = false;
};

}  // namespace quaverly

// Logs one event through a ModuleLog: location first, then the message.
#define QV_DEBUG(moduleLog, ...)                         \
  do {                                                   \
    if ((moduleLog).enabled()) {                         \
      (moduleLog).Location(__FILE__, __LINE__);          \
      ::quaverly::DebugLogf(__VA_ARGS__);                \
    }                                                    \
  } while (0)
