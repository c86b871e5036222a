#include "common/AppPaths.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace quaverly {
namespace fs = std::filesystem;
namespace {

fs::path EnvOr(const char* name, const fs::path& fallback) {
  const char* v = std::getenv(name);
  // The XDG rules ignore relative paths.
  if (v && *v && fs::path(v).is_absolute()) return fs::path(v);
  return fallback;
}

fs::path Home() {
  const char* h = std::getenv("HOME");
  return (h && *h) ? fs::path(h) : fs::path("/tmp");
}

// XDG_MUSIC_DIR from user-dirs.dirs, else ~/Music.
fs::path MusicDir(const fs::path& configHome) {
  std::ifstream in(configHome / "user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_MUSIC_DIR=";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) != 0) continue;
    std::string v = line.substr(key.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (v.rfind("$HOME", 0) == 0) return Home() / fs::path(v.substr(5)).relative_path();
    if (fs::path(v).is_absolute()) return v;
  }
  return Home() / "Music";
}

}  // namespace

fs::path ExecutableDir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : exe.parent_path();
}

AppPaths AppPaths::FromEnvironment() {
  AppPaths p;
  p.programDir = ExecutableDir();
  const fs::path configHome = EnvOr("XDG_CONFIG_HOME", Home() / ".config");
  p.configDir = configHome / "Ondrel" / "Brondel";
  p.dataDir = EnvOr("XDG_DATA_HOME", Home() / ".local" / "share") / "Ondrel" / "Brondel";
  p.musicDir = MusicDir(configHome);
  p.tempDir = EnvOr("TMPDIR", "/tmp");
  return p;
}

AppPaths AppPaths::UnderRoot(const fs::path& root, const fs::path& programDir) {
  AppPaths p;
  p.programDir = programDir;
  p.configDir = root / "config";
  p.dataDir = root / "data";
  p.musicDir = root / "music";
  p.tempDir = root / "tmp";
  return p;
}

fs::path AppPaths::ConfigIniForReading() const {
  std::error_code ec;
  const fs::path user = ConfigIniForWriting();
  if (fs::exists(user, ec)) return user;
  const fs::path shipped = programDir / "Config.ini";
  return fs::exists(shipped, ec) ? shipped : user;
}

fs::path AppPaths::BrondelIni() const {
  std::error_code ec;
  const fs::path user = configDir / "Brondel.ini";
  return fs::exists(user, ec) ? user : programDir / "Brondel.ini";
}

}  // namespace quaverly
