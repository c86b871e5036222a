/*
 * Reserves an empty file under a random hidden name beside the target, then renames it into place
 * or removes it. A non-empty temporary_ marks ownership: Create sets it, while a successful
 * rename, a Discard or a move to another object clears it, and the destructor unlinks what is
 * still named. Create closes its descriptor, so a writer opens path() itself and finishes before
 * the commit.
 */
#include "common/PendingFile.h"

#include "common/FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <utility>
#include <unistd.h>

namespace quaverly {
namespace fs = std::filesystem;
namespace {

std::string RandomTag() {
  static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::string tag(8, ' ');
  for (char& c : tag) c = kDigits[device() % (sizeof kDigits - 1)];
  return tag;
}

std::string ErrnoText(int error) { return std::strerror(error); }

// The first `maxBytes` bytes of UTF-8 `text`, not splitting a character.
std::string CutAtCharacter(const std::string& text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // text[end] is the first byte dropped; while it is a continuation byte, the cut lies inside a
  // character and moves back. Cutting "abc€" at 4 bytes steps back to 3 and leaves "abc".
  std::size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// The hidden name's stem and extension together stay this short, so that
// the name stays below NAME_MAX (255) with its dots, tag and ".part".
constexpr std::size_t kMaxNameBytes = 200;
constexpr std::size_t kMaxKeptExtension = 32;

}  // namespace

ResultOf<PendingFile> PendingFile::Create(const fs::path& target, unsigned mode) {
  const fs::path folder = target.parent_path();
  // A longer extension is not one a writer goes by.
  std::string extension = target.extension().string();
  if (extension.size() > kMaxKeptExtension) extension.clear();
  // Stem and extension share 200 bytes; the dots, tag and ".part" add 15, so the name has at most
  // 215.
  const std::string stem = CutAtCharacter(target.stem().string(), kMaxNameBytes - extension.size());
  for (int attempt = 0; attempt < 16; ++attempt) {
    const fs::path candidate = folder / ("." + stem + "." + RandomTag() + ".part" + extension);
    // O_EXCL fails with EEXIST on a taken name, which is the one error worth another tag.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd >= 0) {
      if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(candidate.c_str());
        return Result::Error("Cannot create a file in " + folder.string() + ": " + ErrnoText(error));
      }
      return PendingFile(target, candidate.string());
    }
    if (errno != EEXIST)
      return Result::Error("Cannot create a file in " + folder.string() + ": " + ErrnoText(errno));
  }
  return Result::Error("Cannot create a file in " + folder.string() + ": no free temporary name");
}

// The exchange leaves the source's name empty, so its destructor does not unlink the file this
// object now owns.
PendingFile::PendingFile(PendingFile&& other) noexcept
    : target_(std::move(other.target_)), temporary_(std::exchange(other.temporary_, std::string())) {}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
  if (this != &other) {
    // The file held so far must go before its name is overwritten, or it would stay on disk.
    Discard();
    target_ = std::move(other.target_);
    temporary_ = std::exchange(other.temporary_, std::string());
  }
  return *this;
}

PendingFile::~PendingFile() { Discard(); }

bool PendingFile::Discard() {
  if (temporary_.empty()) return true;
  const bool gone = ::unlink(temporary_.c_str()) == 0 || errno == ENOENT;
  // Cleared even when the unlink failed, so the destructor does not try again.
  temporary_.clear();
  return gone;
}

int PendingFile::TryCommitAs(const fs::path& name, bool replace) {
  if (temporary_.empty()) return ENOENT;
  int error = 0;
  if (!replace)
    error = RenameNoReplace(temporary_, name.string());
  else if (std::rename(temporary_.c_str(), name.c_str()) != 0)
    error = errno;
  if (error == 0) temporary_.clear();
  return error;
}

Result PendingFile::Commit(bool replace) {
  if (temporary_.empty()) return Result::Error("Nothing to rename to " + target_.string());
  // Unlike TryCommitAs, a failed rename gives the temporary file up here, and a second Commit
  // finds nothing to rename.
  if (const int error = TryCommitAs(target_, replace); error != 0) {
    Discard();
    return Result::Error("Cannot rename the finished file to " + target_.string() + ": " + ErrnoText(error));
  }
  return Result::Ok();
}

}  // namespace quaverly
