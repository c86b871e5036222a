#pragma once
#include <memory>

#include "common/DebugLog.h"
#include "libsnd/LibSndModule.h"
#include "streams/SndStream.h"

namespace quaverly::streams {

// WAV files through LibSnd.so.
class ISndStreamWAV final : public ISndStream {
 public:
  static constexpr uint32_t kBufferSize = 12000;

  explicit ISndStreamWAV(SndStreamEnvironment environment);
  ~ISndStreamWAV() override;

  bool OpenStream(const std::filesystem::path& path) override;
  int CloseStream() override;
  // Mode 101 takes the percentage of the frames, mode 102 milliseconds;
  // both rounded down to a multiple of 4 frames. Returns the frame.
  int64_t Seek(int64_t value, int mode) override;
  uint32_t Read(uint8_t* buffer, uint32_t bytes) override;
  int64_t GetTotalTime() override;
  int64_t GetCurrentTime() override;

 private:
  ModuleLog log_;
  SndFileHandle file_;
  int64_t frames_ = 0;
  int64_t bytesHandedOut_ = 0;
  int64_t totalBytes_ = 0;
};

}  // namespace quaverly::streams
