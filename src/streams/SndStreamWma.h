#pragma once
#include "streams/SndStream.h"
#include "streams/WmaDecoder.h"

namespace quaverly::streams {

// WMA files through the audio reader of WmAudSDK.so.
class ISndStreamWMA final : public ISndStream {
 public:
  static constexpr int32_t kStreamKind = 5;
  static constexpr uint32_t kBufferSize = 65356;

  explicit ISndStreamWMA(SndStreamEnvironment environment);
  ~ISndStreamWMA() override;

  bool OpenStream(const std::filesystem::path& path) override;
  // Stops the reader; always 1.
  int CloseStream() override;
  // Mode 101 a percentage of the duration, 102 milliseconds. Returns the milliseconds.
  int64_t Seek(int64_t value, int mode) override;
  // Waits for the next block; after the end of the file, 0 after about 100 ms.
  uint32_t Read(uint8_t* buffer, uint32_t bytes) override;
  int64_t GetTotalTime() override { return decoder_.durationMs(); }
  int64_t GetCurrentTime() override { return decoder_.lastSampleTimeMs(); }

  const std::string& errorText() const { return decoder_.errorText(); }

 private:
  CWmaDecoder decoder_;
};

}  // namespace quaverly::streams
