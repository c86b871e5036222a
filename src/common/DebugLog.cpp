#include "common/DebugLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <unistd.h>

#include "common/PrivateProfile.h"

namespace quaverly {
namespace {

// Process-wide like the log itself, which any module reaches without a
// handle. On at start, until the application sets it from the settings (a
// codec module keeps its own copy, on).
std::atomic<bool> gEnabled{true};
// One appended line at a time, from any thread.
std::mutex gFileMutex;
constexpr std::size_t kMaxText = 8192;

}  // namespace

void SetDebugLogEnabled(bool on) { gEnabled = on; }
bool DebugLogEnabled() { return gEnabled; }

bool ReadDebugLogSwitch(const std::filesystem::path& brondelIni) {
  return ReadProfileInt(brondelIni, "Debug", "DebugCDRip", 0) != 0;
}

std::string FormatDebugLogLine(std::string_view text) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  timespec boot{};
  clock_gettime(CLOCK_BOOTTIME, &boot);
  const auto ticks = static_cast<uint32_t>(boot.tv_sec * 1000 + boot.tv_nsec / 1000000);
  char head[64];
  std::snprintf(head, sizeof head, "%04X-%02d%02d%02d (%d): ", static_cast<unsigned>(::getpid()), local.tm_hour,
                local.tm_min, local.tm_sec, static_cast<int>(ticks));
  return std::string(head).append(text.substr(0, kMaxText - 1));
}

void DebugLogWrite(std::string_view text) {
  if (!gEnabled) return;
  const std::string line = FormatDebugLogLine(text) + "\n";
  std::lock_guard lock(gFileMutex);
  std::FILE* f = std::fopen("CDRipDllLog.txt", "a");
  if (!f) return;
  std::fwrite(line.data(), 1, line.size(), f);
  std::fclose(f);
}

void DebugLogf(const char* format, ...) {
  if (!gEnabled) return;
  char buf[kMaxText];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  DebugLogWrite(buf);
}

ModuleLog::ModuleLog(const std::filesystem::path& brondelIni, std::string_view key)
    : enabled_(ReadProfileInt(brondelIni, "Debug", key, 0) != 0) {}

void ModuleLog::Location(const char* sourceFile, int line) const {
  const std::string name = std::filesystem::path(sourceFile).filename().string();
  DebugLogf("!!%11s %4d: ", name.c_str(), line);
}

}  // namespace quaverly
