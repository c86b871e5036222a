#include "rip/TargetFile.h"

#include <sys/stat.h>

#include "common/FileSystem.h"
#include "common/FileWrite.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

namespace quaverly::rip {
namespace {

// Room for the prefix and suffix of the temporary name below NAME_MAX.
constexpr std::size_t kMaxNameStem = 200;

std::string CutAtCharacter(const std::string& text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::string CannotCreateText(const std::filesystem::path& path) { return "无法打开/创建文件: " + path.string(); }

TargetFile::TargetFile(TargetFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      stream_(std::exchange(other.stream_, nullptr)),
      replaceExisting_(other.replaceExisting_),
      pending_(std::exchange(other.pending_, false)) {}

TargetFile& TargetFile::operator=(TargetFile&& other) noexcept {
  if (this != &other) {
    Abandon();
    target_ = std::move(other.target_);
    temporary_ = std::move(other.temporary_);
    stream_ = std::exchange(other.stream_, nullptr);
    replaceExisting_ = other.replaceExisting_;
    pending_ = std::exchange(other.pending_, false);
  }
  return *this;
}

ResultOf<TargetFile> TargetFile::Create(const std::filesystem::path& target, bool replaceExisting, bool openStream) {
  std::error_code error;
  if (target.filename().empty()) return Result::Error(CannotCreateText(target));
  if (!replaceExisting && std::filesystem::exists(std::filesystem::symlink_status(target, error))) {
    return Result::Error(CannotCreateText(target));
  }
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  std::string pattern =
      (folder / ("." + CutAtCharacter(target.filename().string(), kMaxNameStem) + ".part-XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return Result::Error(CannotCreateText(target));
  // mkostemp makes the file 0600; a finished track gets the usual mode.
  if (fchmod(fd, static_cast<mode_t>(0666 & ~ProcessUmask())) != 0) {
    close(fd);
    unlink(name.data());
    return Result::Error(CannotCreateText(target));
  }

  TargetFile file;
  file.target_ = target;
  file.temporary_ = name.data();
  file.replaceExisting_ = replaceExisting;
  file.pending_ = true;
  if (openStream) {
    file.stream_ = fdopen(fd, "wb+");
    if (file.stream_ == nullptr) {
      close(fd);
      return Result::Error(CannotCreateText(target));  // the destructor removes the file
    }
  } else if (close(fd) != 0) {
    return Result::Error(CannotCreateText(target));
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
  std::FILE* stream = std::exchange(stream_, nullptr);
  bool ok = std::fflush(stream) == 0;
  ok = fsync(fileno(stream)) == 0 && ok;
  ok = std::fclose(stream) == 0 && ok;
  if (!ok) return Result::Error("Output file write error: " + temporary_.string());
  return Result::Ok();
}

Result TargetFile::Commit() {
  if (!pending_) return Result::Error(CannotCreateText(target_));
  if (Result closed = CloseStream(); !closed) return closed;
  const int error = replaceExisting_ ? (std::rename(temporary_.c_str(), target_.c_str()) == 0 ? 0 : errno)
                                     : RenameNoReplace(temporary_.string(), target_.string());
  if (error != 0) return Result::Error(CannotCreateText(target_) + " (" + std::strerror(error) + ")");
  pending_ = false;
  return Result::Ok();
}

void TargetFile::Abandon() {
  if (stream_ != nullptr) {
    // The file is removed next; its close result cannot matter.
    std::FILE* stream = std::exchange(stream_, nullptr);
    if (std::fclose(stream) != 0) errno = 0;
  }
  if (pending_) {
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
    pending_ = false;
  }
}

}  // namespace quaverly::rip
