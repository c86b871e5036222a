/*
 * Manages an output file from its temporary name to its final one. Create makes the temporary
 * file, the data arrives through Write or by path, and Commit closes the stream and renames. A
 * failure or early return leaves the removal to Abandon, which the destructor also calls. The
 * pending_ member marks whether there is still a file to commit or remove.
 */
#include "rip/TargetFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

namespace quaverly::rip {

std::string CannotCreateText(const std::filesystem::path& path) { return "无法打开/创建文件: " + path.string(); }

// A moved-from optional stays engaged, so pending_ and stream_ are emptied explicitly. Otherwise
// the source's destructor would act on a file that now belongs to the new object.
TargetFile::TargetFile(TargetFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      pending_(std::exchange(other.pending_, std::nullopt)),
      stream_(std::exchange(other.stream_, nullptr)),
      replaceExisting_(other.replaceExisting_) {}

TargetFile& TargetFile::operator=(TargetFile&& other) noexcept {
  if (this != &other) {
    // The file this object held so far is dropped before the other one is taken over.
    Abandon();
    target_ = std::move(other.target_);
    temporary_ = std::move(other.temporary_);
    pending_ = std::exchange(other.pending_, std::nullopt);
    stream_ = std::exchange(other.stream_, nullptr);
    replaceExisting_ = other.replaceExisting_;
  }
  return *this;
}

ResultOf<TargetFile> TargetFile::Create(const std::filesystem::path& target, bool replaceExisting, bool openStream) {
  std::error_code error;
  if (target.filename().empty()) return Result::Error(CannotCreateText(target));
  // symlink_status looks at the link itself, so even a dangling link counts as an existing target.
  if (!replaceExisting && std::filesystem::exists(std::filesystem::symlink_status(target, error))) {
    return Result::Error(CannotCreateText(target));
  }
  ResultOf<PendingFile> pending = PendingFile::Create(target);
  if (!pending) return Result::Error(CannotCreateText(target));

  TargetFile file;
  file.target_ = target;
  file.temporary_ = pending->path();
  file.replaceExisting_ = replaceExisting;
  file.pending_.emplace(std::move(*pending));
  if (openStream) {
    file.stream_ = std::fopen(file.temporary_.c_str(), "wb");
    if (file.stream_ == nullptr) return Result::Error(CannotCreateText(target));  // the destructor removes the file
  }
  return file;
}

Result TargetFile::Write(const void* data, std::size_t bytes) {
  if (stream_ == nullptr) return Result::Error("Output file write error");
  if (bytes > 0 && std::fwrite(data, 1, bytes, stream_) != bytes) return Result::Error("Output file write error");
  return Result::Ok();
}

Result TargetFile::CloseStream() {
  if (stream_ == nullptr) return Result::Ok();
  // Cleared before closing, so that a later Abandon cannot close the same stream twice.
  std::FILE* stream = std::exchange(stream_, nullptr);
  bool ok = std::fflush(stream) == 0;
  // fflush has to come first, since fsync only reaches data that has left the stdio buffer. With
  // ok on the right, each step runs even after an earlier one failed.
  ok = fsync(fileno(stream)) == 0 && ok;
  ok = std::fclose(stream) == 0 && ok;
  if (!ok) return Result::Error("Output file write error: " + temporary_.string());
  return Result::Ok();
}

Result TargetFile::Commit() {
  if (!pending_) return Result::Error(CannotCreateText(target_));
  // If closing fails, pending_ stays set, so the incomplete file is still removed by Abandon.
  if (Result closed = CloseStream(); !closed) return closed;
  const Result renamed = pending_->Commit(replaceExisting_);
  // Done whether or not the rename worked, so a second Commit reports an error instead of trying
  // again.
  pending_.reset();
  if (!renamed) return Result::Error(CannotCreateText(target_) + " (" + renamed.text() + ")");
  return Result::Ok();
}

void TargetFile::Abandon() {
  if (stream_ != nullptr) {
    // The file is removed next; its close result cannot matter.
    std::FILE* stream = std::exchange(stream_, nullptr);
    if (std::fclose(stream) != 0) errno = 0;
  }
  pending_.reset();  // removes the temporary file unless it was committed
}

}  // namespace quaverly::rip
