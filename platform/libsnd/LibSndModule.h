#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>

#include "LibSndApi.h"
#include "common/Result.h"
#include "common/SharedModule.h"

namespace quaverly {

// LibSnd.so from the program folder with its six entry points. Shared by
// the objects that hold its handles, so it outlives every open file.
class LibSndModule {
 public:
  static constexpr const char* kFileName = "LibSnd.so";

  // Fails with a text naming the path when the module or an entry point is missing.
  static ResultOf<std::shared_ptr<const LibSndModule>> Load(const std::filesystem::path& programDir);

  SndFileOpenReadFn openRead = nullptr;
  SndFileOpenWriteFn openWrite = nullptr;
  SndFileReadFn read = nullptr;
  SndFileWriteFn write = nullptr;
  SndFileSeekFn seek = nullptr;
  SndFileCloseFn close = nullptr;

 private:
  SharedModule module_;
};

// One open sound file of the module. A close that fails keeps the handle and
// is made again by the next Close() or the destructor.
class SndFileHandle {
 public:
  SndFileHandle() = default;
  ~SndFileHandle();
  SndFileHandle(SndFileHandle&& other) noexcept;
  SndFileHandle& operator=(SndFileHandle&& other) noexcept;
  SndFileHandle(const SndFileHandle&) = delete;
  SndFileHandle& operator=(const SndFileHandle&) = delete;

  // `info` as the interface describes it: filled by a read-open, read by a write-open.
  static ResultOf<SndFileHandle> OpenRead(std::shared_ptr<const LibSndModule> module,
                                          const std::filesystem::path& path, SndInfo& info);
  static ResultOf<SndFileHandle> OpenWrite(std::shared_ptr<const LibSndModule> module,
                                           const std::filesystem::path& path, SndInfo& info);

  bool is_open() const { return file_ != nullptr; }
  // 16-bit items; 0 at the end.
  int64_t Read(int16_t* items, int64_t count);
  // Fails unless every item was taken.
  Result Write(const int16_t* items, int64_t count);
  // New position in frames, or -1.
  int64_t Seek(int64_t frames, int origin);
  Result Close();

 private:
  SndFileHandle(std::shared_ptr<const LibSndModule> module, SndFile* file, std::filesystem::path path)
      : module_(std::move(module)), file_(file), path_(std::move(path)) {}
  std::shared_ptr<const LibSndModule> module_;
  SndFile* file_ = nullptr;
  std::filesystem::path path_;
};

}  // namespace quaverly
