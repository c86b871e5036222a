// The callback side of WmAudSDK.so's audio reader: the reader's thread
// copies each decoded block into the buffer that the consumer lends, one
// buffer at a time; what does not fit waits here for the next buffer.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "common/DebugLog.h"
#include "common/SharedModule.h"
#include "wmaudio/WmAudioReaderApi.h"

namespace quaverly::streams {

class CWmaDecoder final : public wm::IWMAudioReadCallback {
 public:
  // `settingsFile` holds the "DebugWmaDecoder" switch.
  CWmaDecoder(std::filesystem::path programFolder, const std::filesystem::path& settingsFile);
  // Stops the reader, releases it and unloads the module.
  ~CWmaDecoder();
  CWmaDecoder(const CWmaDecoder&) = delete;
  CWmaDecoder& operator=(const CWmaDecoder&) = delete;

  // Loads WmAudSDK.so, creates the reader on `path`, reads "Duration" and
  // "Bitrate", fills `format` (the reader's output format) and starts it.
  // 0 on success; errorText() says what failed.
  wm::HRESULT Open(const std::filesystem::path& path, std::vector<uint8_t>& format);
  const std::string& errorText() const { return errorText_; }

  // Lends `destination` for the next block. A rest of the previous block
  // is copied at once.
  void SetBuffer(uint8_t* destination, uint32_t capacity);
  // Waits up to `timeout` for the lent buffer to be filled; true when it is.
  // Returns at once at the end of the stream.
  bool WaitForData(std::chrono::milliseconds timeout);
  bool DataReady();
  // Takes the buffer back; the bytes delivered into it, 0 when none.
  uint32_t WithdrawBuffer();
  // The reader has finished (end of file, after an error too) or was stopped.
  bool Finished() const { return endOfFile_ || halted_; }
  bool EndOfFile() const { return endOfFile_; }

  // Releases a waiting OnSample without copying, then stops the reader.
  wm::HRESULT Stop();
  wm::HRESULT Start();
  wm::HRESULT Seek(uint32_t milliseconds);

  int64_t durationMs() const { return durationMs_; }
  int32_t bitrate() const { return bitrate_; }
  uint32_t lastSampleTimeMs() const { return lastSampleTimeMs_; }

  // IWMAudioReadCallback; the object is owned by its stream, so the count
  // never deletes it.
  wm::HRESULT QueryInterface(const uint8_t* interfaceId, void** object) override;
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override { return --refs_; }
  wm::HRESULT OnSample(const uint8_t* data, uint32_t bytes, uint32_t timeMs) override;
  wm::HRESULT OnStatus(wm::WmtStatus status, wm::HRESULT result, const char* parameter) override;

 private:
  void ReadAttributes();
  void ReleaseReader();

  std::filesystem::path programFolder_;
  ModuleLog log_;
  std::string errorText_;
  SharedModule module_;  // declared before the reader: unloaded after it is released
  wm::IWMAudioReader* reader_ = nullptr;
  std::atomic<uint32_t> refs_{1};

  std::mutex mutex_;  // guards the hand-over below
  std::condition_variable changed_;
  uint8_t* destination_ = nullptr;
  uint32_t capacity_ = 0;
  bool bufferGiven_ = false;
  bool dataReady_ = false;
  uint32_t bytesDelivered_ = 0;
  bool stopping_ = false;  // set by Stop: OnSample returns at once
  std::vector<uint8_t> rest_;  // the part of a block that did not fit
  std::size_t restPosition_ = 0;

  std::atomic<bool> endOfFile_{false};
  std::atomic<bool> halted_{true};  // no reader runs
  std::atomic<uint32_t> lastSampleTimeMs_{0};
  int64_t durationMs_ = 0;
  int32_t bitrate_ = 0;
};

}  // namespace quaverly::streams
