#pragma once
#include <filesystem>
#include <string>

#include "common/Result.h"

namespace quaverly {

// A new file written under a temporary name in its target's folder and
// renamed into place only once it is complete, so a target never looks
// finished when it is not. The temporary name is hidden and keeps the
// target's extension (writers that go by the extension still work):
// "<folder>/.<stem>.<random>.part.<ext>" (a long stem cut short). Dropped without Commit(), the
// temporary file is removed; a file already at the target is touched only
// by Commit(), and only when replacing was asked for. Every file the
// program writes goes through here; no other module makes temporary names.
class PendingFile {
 public:
  // Reserves the temporary name (an empty file, `mode` less the umask).
  static ResultOf<PendingFile> Create(const std::filesystem::path& target, unsigned mode = 0666);

  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&& other) noexcept;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile();

  // Where the writer writes.
  const std::string& path() const { return temporary_; }
  const std::filesystem::path& target() const { return target_; }

  // Renames the temporary file to the target. Without `replace` an
  // existing target is never replaced and the commit fails.
  Result Commit(bool replace);
  // Renames the temporary file to `name` (in the same folder), but keeps
  // it when that fails, so the caller can try another name: 0 or an errno
  // value (EEXIST when the name is taken and `replace` is false).
  int TryCommitAs(const std::filesystem::path& name, bool replace);
  // Removes the temporary file now; true when it is gone.
  bool Discard();

 private:
  PendingFile(std::filesystem::path target, std::string temporary)
      : target_(std::move(target)), temporary_(std::move(temporary)) {}

  std::filesystem::path target_;
  std::string temporary_;  // empty once committed or discarded
};

}  // namespace quaverly
