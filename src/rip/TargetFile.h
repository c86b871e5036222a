#pragma once
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "common/PendingFile.h"
#include "common/Result.h"

namespace quaverly::rip {

// A target written under a temporary name in its own folder (a
// PendingFile) and renamed into place by Commit(); dropped unfinished, it
// removes what it created. An existing target is never replaced unless the
// user chose to overwrite. The stream is synced before the rename.
class TargetFile {
 public:
  TargetFile() = default;
  ~TargetFile() { Abandon(); }
  TargetFile(TargetFile&& other) noexcept;
  TargetFile& operator=(TargetFile&& other) noexcept;
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;

  // Creates the temporary file beside `target`. With `openStream` the file
  // is kept open for Write(); otherwise a library writes it by its path.
  // Fails with "无法打开/创建文件: <target>" (also when the target exists
  // and may not be replaced).
  static ResultOf<TargetFile> Create(const std::filesystem::path& target, bool replaceExisting, bool openStream);

  const std::filesystem::path& target() const { return target_; }
  const std::filesystem::path& temporaryPath() const { return temporary_; }
  std::FILE* stream() const { return stream_; }

  Result Write(const void* data, std::size_t bytes);
  // Flushes and closes the stream (if open); the file stays under its temporary name.
  Result CloseStream();
  // Closes the stream and renames the file into place.
  Result Commit();
  // Closes the stream and removes the temporary file; harmless when committed.
  void Abandon();

 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::optional<PendingFile> pending_;  // while the temporary file is ours
  std::FILE* stream_ = nullptr;
  bool replaceExisting_ = false;
};

// The user-visible text for a target that cannot be created.
std::string CannotCreateText(const std::filesystem::path& path);

}  // namespace quaverly::rip
