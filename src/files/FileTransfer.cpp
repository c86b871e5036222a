/*
 * Copies or moves a list of paths into a folder, one item at a time, asking the caller about names
 * already in use. TransferFiles checks each name and hands it to Transfer::Item, which tries Place
 * and loops while the target exists; folders come back to Item through Children. Failures are
 * collected in the shared result and the work goes on, whereas a cancel travels up as false or
 * Placed::Cancelled and stops it. Nothing already placed is undone.
 */
#include "files/FileTransfer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/FileSystem.h"
#include "common/PendingFile.h"
#include "files/UniqueName.h"

namespace quaverly::files {
namespace {

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closing reports write-back errors, so it is checked for new files.
  int Close() {
    const int r = ::close(fd_);
    // Cleared even when close reports an error, so the destructor does not close the number again;
    // by then it could belong to another open file.
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() != '/' ? folder + "/" + name : folder + name;
}

// A trailing slash would make lstat follow a symbolic link to a folder instead of seeing the link.
// The root "/" is kept as it is.
std::string Trimmed(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string NameOf(const std::string& path) {
  const std::string p = Trimmed(path);
  const std::size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Expects a path without trailing slashes: "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives
// ".".
std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Resolves links and dots; an empty string means the path could not be resolved, for instance
// because it does not exist.
std::string RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

// True when `folder` is `tree` or lies below it.
bool IsInside(const std::string& folder, const std::string& tree) {
  const std::string f = RealPath(folder);
  const std::string t = RealPath(tree);
  if (f.empty() || t.empty()) return false;
  // The character after the prefix must be a slash, so "/a/bc" does not count as inside "/a/b".
  // The root already ends in one and is let through separately.
  return f == t || (f.size() > t.size() && f.compare(0, t.size(), t) == 0 && (t == "/" || f[t.size()] == '/'));
}

// Returns 0 or an errno value. A write may take only part of the data, so the loop goes on from
// where it stopped; an interrupted call is repeated.
int WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int CopyContents(int in, int out) {
  std::vector<char> buffer(1 << 18);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (const int err = WriteAll(out, buffer.data(), static_cast<std::size_t>(n))) return err;
  }
}

// A failure with its reason: an errno value's text or a PendingFile's.
using Made = ResultOf<PendingFile>;
Made Failed(int err) { return Result::Error(std::strerror(err)); }

// Copies a regular file's bytes, permissions and times into a new hidden
// file beside `target` (never onto it): the caller then gives the copy its
// name, which is the only step that can meet an existing file.
Made CopyToTemp(const std::string& source, const std::string& target) {
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return Failed(errno);
  struct stat st;
  if (::fstat(in.get(), &st) != 0) return Failed(errno);
  Made temp = PendingFile::Create(target);
  if (!temp) return temp;
  UniqueFd out(::open(temp->path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (out.get() < 0) return Failed(errno);
  int err = CopyContents(in.get(), out.get());
  // The mode is set after the contents because writing to a file can clear its set-user-ID and
  // set-group-ID bits.
  if (!err && ::fchmod(out.get(), st.st_mode & 07777) != 0) err = errno;
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  // Set after the last write, which would change the modification time again. A failure here is
  // not reported, and the copy is kept with its own times.
  if (!err) ::futimens(out.get(), times);
  // An earlier error wins over one from closing, since it is closer to the cause.
  if (out.Close() != 0 && !err) err = errno;
  if (err) return Failed(err);
  return temp;
}

// A copy of the symbolic link `source` under a new hidden name beside `target`.
Made LinkToTemp(const std::string& source, const std::string& target) {
  std::string link(4096, '\0');
  const ssize_t n = ::readlink(source.c_str(), link.data(), link.size());
  if (n < 0) return Failed(errno);
  // readlink reports a length and adds no terminator, so the string is cut to that length before
  // it is used.
  link.resize(static_cast<std::size_t>(n));
  for (int attempt = 0; attempt < 100; ++attempt) {
    Made temp = PendingFile::Create(target);
    if (!temp) return temp;
    // The reserved name is given to the link; one taken in between is tried again.
    ::unlink(temp->path().c_str());
    if (::symlink(link.c_str(), temp->path().c_str()) == 0) return temp;
    if (errno != EEXIST) return Failed(errno);
  }
  return Failed(EEXIST);
}

class Transfer {
 public:
  Transfer(TransferMode mode, const ConflictPrompt& ask) : mode_(mode), ask_(ask) {}

  // False once the user has cancelled.
  bool Item(const std::string& source, std::string target);
  TransferResult result;

 private:
  // Exists sends Item back to the conflict prompt. Failed means the error is already recorded, so
  // callers must not add it again.
  enum class Placed { Done, Exists, Failed, Cancelled };

  Placed Place(const std::string& source, const struct stat& st, const std::string& target);
  Placed PlaceCopy(const std::string& source, const struct stat& st, const std::string& target);
  bool Replace(const std::string& source, const struct stat& st, const std::string& target);
  bool Children(const std::string& source, const std::string& target);
  void RemoveSource(const std::string& source, const struct stat& st);
  void Fail(const std::string& path, int err) { Fail(path, std::strerror(err)); }
  void Fail(const std::string& path, const std::string& reason) { result.errors.push_back(path + ": " + reason); }

  TransferMode mode_;
  const ConflictPrompt& ask_;
};

bool Transfer::Item(const std::string& source, std::string target) {
  // lstat looks at a link itself, so links are transferred as links and not as what they point to.
  struct stat st;
  if (::lstat(source.c_str(), &st) != 0) {
    Fail(source, errno);
    return true;
  }
  struct stat existing;
  if (::lstat(target.c_str(), &existing) == 0 && existing.st_dev == st.st_dev && existing.st_ino == st.st_ino) {
    // The source itself: never a target to replace.
    if (mode_ == TransferMode::Move) return true;
    // Copying "a.txt" into its own folder thus makes a second file under a free name, without
    // asking.
    target = MakeUniqueTargetName(target);
  }
  const bool folder = S_ISDIR(st.st_mode);
  // The parent is tested because the target itself usually does not exist yet and could not be
  // resolved. Without this check, copying a folder into itself would keep finding its own output.
  if (folder && IsInside(ParentOf(target), source)) {
    Fail(source, "a folder cannot go inside itself");
    return true;
  }
  for (;;) {
    // The early look spares copying a whole file only to meet a taken name. It decides nothing for
    // good: Place can still report Exists when the name is taken in the meantime, and the loop
    // then asks again.
    const Placed placed = PathExists(target, IfUnreadable::Missing) ? Placed::Exists : Place(source, st, target);
    if (placed == Placed::Cancelled) return false;
    if (placed != Placed::Exists) return true;
    Conflict conflict{source, target, folder, false};
    // Looked up anew for each prompt, since KeepBoth changes the target; a link to a folder does
    // not count as a folder.
    conflict.targetIsFolder = ::lstat(target.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode);
    switch (ask_(conflict)) {
      case ConflictChoice::Cancel: result.cancelled = true; return false;
      case ConflictChoice::Skip: return true;
      case ConflictChoice::KeepBoth: target = MakeUniqueTargetName(target); break;
      // Replace between a file and a folder leaves both untouched and goes on with the next item.
      case ConflictChoice::Replace: return !conflict.CanReplace() || Replace(source, st, target);
    }
  }
}

Transfer::Placed Transfer::Place(const std::string& source, const struct stat& st, const std::string& target) {
  if (mode_ == TransferMode::Copy) return PlaceCopy(source, st, target);
  // A rename moves a whole folder in one step, so its contents are visited only when the copying
  // path below is needed.
  const int err = RenameNoReplace(source, target);
  if (err == 0) return Placed::Done;
  if (err == EEXIST || err == ENOTEMPTY) return Placed::Exists;
  if (err != EXDEV && err != EINVAL && err != ENOSYS) {
    Fail(source, err);
    return Placed::Failed;
  }
  // Another file system (or one without an atomic no-replace rename): copy,
  // then delete. A folder is moved item by item, each deleting itself.
  const Placed placed = PlaceCopy(source, st, target);
  if (placed == Placed::Done) RemoveSource(source, st);
  return placed;
}

Transfer::Placed Transfer::PlaceCopy(const std::string& source, const struct stat& st, const std::string& target) {
  if (S_ISDIR(st.st_mode)) {
    // Writable while it fills; the source's permissions follow.
    if (::mkdir(target.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0) {
      if (errno == EEXIST) return Placed::Exists;
      Fail(target, errno);
      return Placed::Failed;
    }
    // In Move mode the items go through Item and Place themselves, so each is renamed or copied
    // and deleted on its own. False here can only mean a cancel.
    const bool finished = Children(source, target);
    ::chmod(target.c_str(), st.st_mode & 07777);
    return finished ? Placed::Done : Placed::Cancelled;
  }
  Made temp = S_ISREG(st.st_mode)   ? CopyToTemp(source, target)
              : S_ISLNK(st.st_mode) ? LinkToTemp(source, target)
                                    : Failed(EOPNOTSUPP);
  if (!temp) {
    Fail(source, temp.text());
    return Placed::Failed;
  }
  // The finished copy takes its name without replacing, so a file that appeared during the copying
  // comes back as EEXIST and leads to the prompt.
  const int err = temp->TryCommitAs(target, false);
  if (err == 0) return Placed::Done;
  if (err == EEXIST) return Placed::Exists;
  Fail(target, err);
  return Placed::Failed;
}

bool Transfer::Replace(const std::string& source, const struct stat& st, const std::string& target) {
  if (S_ISDIR(st.st_mode)) {
    // Folder onto folder: merge, asking about each name again.
    return Children(source, target);
  }
  if (mode_ == TransferMode::Move) {
    // A plain rename replaces the target in one step. Only EXDEV, a target on another file system,
    // falls through to copying.
    if (::rename(source.c_str(), target.c_str()) == 0) return true;
    if (errno != EXDEV) {
      Fail(source, errno);
      return true;
    }
  }
  Made temp = S_ISLNK(st.st_mode) ? LinkToTemp(source, target) : CopyToTemp(source, target);
  if (!temp) {
    Fail(source, temp.text());
    return true;
  }
  // The old target stays in place until the new copy is complete, so a failed copy does not cost
  // the user the existing file.
  if (const int err = temp->TryCommitAs(target, true); err != 0) {
    Fail(source, err);
    return true;
  }
  if (mode_ == TransferMode::Move) RemoveSource(source, st);
  return true;
}

bool Transfer::Children(const std::string& source, const std::string& target) {
  // The names are read in full and the folder closed before any item is handled. Items moved or
  // created on the way cannot disturb the listing, and deep trees do not hold one open folder per
  // level.
  std::vector<std::string> names;
  {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(source.c_str()));
    if (!dir) {
      Fail(source, errno);
      return true;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
  }
  // readdir gives no fixed order; sorting makes the order of prompts and errors repeatable.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names)
    if (!Item(Join(source, name), Join(target, name))) return false;
  // rmdir removes only an empty folder, so skipped or failed items keep their source folder. That
  // outcome is expected and is not recorded as an error.
  if (mode_ == TransferMode::Move) ::rmdir(source.c_str());
  return true;
}

void Transfer::RemoveSource(const std::string& source, const struct stat& st) {
  // A folder's items have removed themselves; one that was skipped keeps it.
  if (S_ISDIR(st.st_mode)) return;
  // The copy is already in place, so a source that cannot be deleted is reported and both files
  // remain.
  if (::unlink(source.c_str()) != 0) Fail(source, errno);
}

}  // namespace

TransferResult TransferFiles(const std::vector<std::string>& sources, const std::string& folder, TransferMode mode,
                             const ConflictPrompt& ask) {
  Transfer transfer(mode, ask);
  for (const std::string& source : sources) {
    // Trailing slashes do not count: "docs/old/" gives "old". The root gives an empty name, and it
    // is refused below along with the dot names, which cannot name a new entry.
    const std::string name = NameOf(source);
    if (name.empty() || name == "/" || name == "." || name == "..") {
      transfer.result.errors.push_back(source + ": " + std::strerror(EINVAL));
      continue;
    }
    // False means the user cancelled, so the remaining sources are left untouched.
    if (!transfer.Item(Trimmed(source), Join(folder, name))) break;
  }
  // A member of a local object is not moved on return by itself; std::move avoids copying the
  // error list.
  return std::move(transfer.result);
}

}  // namespace quaverly::files
