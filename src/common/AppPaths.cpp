/*
 * Works out the program's folders and decides whether the user's or the shipped copy of an ini
 * file applies. The folders are filled in once, while the ini methods look at the disk on each
 * call, so their answer changes as soon as the user's copy appears. Asking for a writable
 * Brondel.ini can itself create that copy from the shipped one, which is why it may fail while the
 * reading methods just return a path.
 */
#include "common/AppPaths.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "common/PendingFile.h"
#include "common/PrivateProfile.h"

namespace quaverly {
namespace fs = std::filesystem;
namespace {

constexpr const char* kVirtualDriveSection = "VirtualDrive";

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
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // "$HOME/Musik" leaves "/Musik"; relative_path drops the slash, because appending an absolute
    // path would replace the home folder instead of extending it.
    if (v.rfind("$HOME", 0) == 0) return Home() / fs::path(v.substr(5)).relative_path();
    // Any other relative value is passed over and the search continues with the next line.
    if (fs::path(v).is_absolute()) return v;
  }
  return Home() / "Music";
}

}  // namespace

fs::path ExecutableDir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, the current folder stands in for the program's.
  return ec ? fs::current_path() : exe.parent_path();
}

AppPaths AppPaths::FromEnvironment() {
  AppPaths p;
  p.programDir = ExecutableDir();
  const fs::path configHome = EnvOr("XDG_CONFIG_HOME", Home() / ".config");
  p.configDir = configHome / "Ondrel" / "Brondel";
  p.dataDir = EnvOr("XDG_DATA_HOME", Home() / ".local" / "share") / "Ondrel" / "Brondel";
  p.cacheDir = EnvOr("XDG_CACHE_HOME", Home() / ".cache") / "Ondrel" / "Brondel";
  p.musicDir = MusicDir(configHome);
  p.tempDir = EnvOr("TMPDIR", "/tmp");
  return p;
}

AppPaths AppPaths::UnderRoot(const fs::path& root, const fs::path& programDir) {
  AppPaths p;
  p.programDir = programDir;
  p.configDir = root / "config";
  p.dataDir = root / "data";
  p.cacheDir = root / "cache";
  p.musicDir = root / "music";
  p.tempDir = root / "tmp";
  return p;
}

fs::path AppPaths::ConfigIniForReading() const {
  std::error_code ec;
  const fs::path user = ConfigIniForWriting();
  if (fs::exists(user, ec)) return user;
  const fs::path shipped = programDir / "Config.ini";
  // With neither file present the answer is the user's path, whereas BrondelIni falls back to the
  // program folder without checking that the file is there.
  return fs::exists(shipped, ec) ? shipped : user;
}

fs::path AppPaths::BrondelIni() const {
  std::error_code ec;
  const fs::path user = configDir / "Brondel.ini";
  return fs::exists(user, ec) ? user : programDir / "Brondel.ini";
}

ResultOf<fs::path> AppPaths::BrondelIniForWriting() const {
  const fs::path user = configDir / "Brondel.ini";
  std::error_code ec;
  if (fs::exists(user, ec)) {
    // An unreadable file would load as an empty one, and saving that would
    // wipe it.
    if (!std::ifstream(user, std::ios::binary)) return Result::Error("cannot read " + user.string());
    return user;
  }
  const fs::path shipped = programDir / "Brondel.ini";
  if (!fs::exists(shipped, ec)) return user;  // nothing to keep: the first save creates it
  std::ifstream in(shipped, std::ios::binary);
  std::string data(std::istreambuf_iterator<char>(in), {});
  // The stream is tested after reading, so an open that failed and a read that broke off are both
  // reported instead of seeding the user's copy with incomplete settings.
  if (!in.is_open() || in.bad()) return Result::Error("cannot read " + shipped.string());
  // The virtual drive's disc image is named relative to the file's folder;
  // the copy names it in full so that the drive is still found.
  PrivateProfile copied = PrivateProfile::FromText(data);
  const auto image = copied.Get(kVirtualDriveSection, "Image");
  // Only a relative image name causes a rewrite; otherwise the data stays exactly as read. With
  // the program in /opt/app, "../disc.img" becomes "/opt/disc.img".
  if (image && !image->empty() && fs::path(*image).is_relative()) {
    copied.Set(kVirtualDriveSection, "Image", (programDir / *image).lexically_normal().string());
    data = copied.Text();
  }
  fs::create_directories(configDir, ec);
  // The copy is filled under the pending file's path and takes its real name only at the commit,
  // after all the data was written.
  auto copy = PendingFile::Create(user);
  if (!copy) return copy.status();
  {
    std::ofstream out(copy->path(), std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    // Closing before the test lets errors from the last flush show up in fail().
    out.close();
    if (out.fail()) return Result::Error("cannot write " + user.string());
  }
  // Another writer may have made the file meanwhile; its copy is as good.
  if (Result committed = copy->Commit(false); !committed && !fs::exists(user, ec)) return committed;
  return user;
}

}  // namespace quaverly
