/*
 * Binds the sound-file module's six C functions at run time and wraps each opened file in a
 * move-only handle that closes it. Load hands out a module only when the library loaded and all
 * six functions were found, so later calls use the pointers without testing them. An open moves
 * the shared module pointer into the handle, which keeps the code behind the pointers loaded.
 */
#include "LibSndModule.h"

#include <utility>

namespace quaverly {

ResultOf<std::shared_ptr<const LibSndModule>> LibSndModule::Load(const std::filesystem::path& programDir) {
  const std::filesystem::path path = programDir / kFileName;
  auto module = std::make_shared<LibSndModule>();
  module->module_ = SharedModule(path);
  if (!module->module_.loaded()) {
    return Result::Error("Could not load " + path.string() + ": " + module->module_.error());
  }
  const SharedModule& m = module->module_;
  module->openRead = m.Function<SndFileOpenReadFn>("SndFileOpenRead");
  module->openWrite = m.Function<SndFileOpenWriteFn>("SndFileOpenWrite");
  module->read = m.Function<SndFileReadFn>("SndFileRead");
  module->write = m.Function<SndFileWriteFn>("SndFileWrite");
  module->seek = m.Function<SndFileSeekFn>("SndFileSeek");
  module->close = m.Function<SndFileCloseFn>("SndFileClose");
  if (!module->openRead || !module->openWrite || !module->read || !module->write || !module->seek || !module->close) {
    return Result::Error("Unable to get the sound-file interfaces of " + path.string());
  }
  return std::shared_ptr<const LibSndModule>(std::move(module));
}

// A first close that fails leaves the handle allocated, so the second call is there to free it. A
// default-built or moved-from handle has a null file_ and never touches module_, which may then be
// null too.
SndFileHandle::~SndFileHandle() {
  // A failure here has no one to report to; Close() is the checked way.
  if (file_ != nullptr && module_->close(file_) != 0) module_->close(file_);
}

SndFileHandle::SndFileHandle(SndFileHandle&& other) noexcept
    : module_(std::move(other.module_)), file_(std::exchange(other.file_, nullptr)), path_(std::move(other.path_)) {}

SndFileHandle& SndFileHandle::operator=(SndFileHandle&& other) noexcept {
  if (this != &other) {
    // The former file goes into old and is closed when old leaves this scope; overwriting file_
    // directly would leak it.
    SndFileHandle old(std::move(*this));
    module_ = std::move(other.module_);
    file_ = std::exchange(other.file_, nullptr);
    path_ = std::move(other.path_);
  }
  return *this;
}

ResultOf<SndFileHandle> SndFileHandle::OpenRead(std::shared_ptr<const LibSndModule> module,
                                                const std::filesystem::path& path, SndInfo& info) {
  SndFile* file = module->openRead(path.c_str(), &info);
  if (file == nullptr) return Result::Error("Could not open sound file " + path.string());
  // The module pointer is moved only after the open call has used it. The path is kept for later
  // error texts.
  return SndFileHandle(std::move(module), file, path);
}

ResultOf<SndFileHandle> SndFileHandle::OpenWrite(std::shared_ptr<const LibSndModule> module,
                                                 const std::filesystem::path& path, SndInfo& info) {
  SndFile* file = module->openWrite(path.c_str(), &info);
  if (file == nullptr) return Result::Error("Could not create sound file " + path.string());
  return SndFileHandle(std::move(module), file, path);
}

// Without a file this gives 0, the same as at the end; is_open() tells the two apart.
int64_t SndFileHandle::Read(int16_t* items, int64_t count) {
  return file_ != nullptr ? module_->read(file_, items, count) : 0;
}

Result SndFileHandle::Write(const int16_t* items, int64_t count) {
  if (file_ == nullptr) return Result::Error("Sound file is not open");
  // A short count fails the whole call: with 4096 items given and 4000 taken, the caller gets the
  // error, not the 4000.
  if (module_->write(file_, items, count) != count) return Result::Error("Write error on " + path_.string());
  return Result::Ok();
}

int64_t SndFileHandle::Seek(int64_t frames, int origin) {
  return file_ != nullptr ? module_->seek(file_, frames, origin) : -1;
}

Result SndFileHandle::Close() {
  if (file_ == nullptr) return Result::Ok();
  // Only success clears file_, after which a further Close() returns Ok at once.
  if (module_->close(file_) != 0) return Result::Error("Could not complete sound file " + path_.string());
  file_ = nullptr;
  return Result::Ok();
}

}  // namespace quaverly
