#pragma once
#include <filesystem>

#include "common/Result.h"

namespace quaverly {

// Where Quaverly's files live. Computed once at start-up and handed down,
// so tests can point every folder at a temporary one.
struct AppPaths {
  std::filesystem::path programDir;  // executable's folder: codec modules, shipped defaults
  std::filesystem::path configDir;   // $XDG_CONFIG_HOME/Ondrel/Brondel
  std::filesystem::path dataDir;     // $XDG_DATA_HOME/Ondrel/Brondel
  std::filesystem::path cacheDir;    // $XDG_CACHE_HOME/Ondrel/Brondel: what can be fetched again
  std::filesystem::path musicDir;    // the user's music folder
  std::filesystem::path tempDir;     // $TMPDIR or /tmp

  // From the running executable and the XDG environment.
  static AppPaths FromEnvironment();
  // Every folder below `root`, with `programDir` as given (for tests).
  static AppPaths UnderRoot(const std::filesystem::path& root, const std::filesystem::path& programDir);

  // Config.ini: the user's copy; reading falls back to the program folder's
  // copy until the user's exists.
  std::filesystem::path ConfigIniForWriting() const { return configDir / "Config.ini"; }
  std::filesystem::path ConfigIniForReading() const;
  // Brondel.ini: the user's copy when present, else the program folder's.
  std::filesystem::path BrondelIni() const;
  // The user's Brondel.ini, for a writer to change keys in. Before the first
  // write it is made a byte-for-byte copy of the program folder's file: once
  // it exists the program folder's is no longer read, and its drive
  // sections, servers and virtual drive must not vanish.
  ResultOf<std::filesystem::path> BrondelIniForWriting() const;
  // The per-user profile (section "Settings2").
  std::filesystem::path ProfileFile() const { return configDir / "Brondel.conf"; }
};

// Folder of the running executable, from /proc/self/exe.
std::filesystem::path ExecutableDir();

}  // namespace quaverly
