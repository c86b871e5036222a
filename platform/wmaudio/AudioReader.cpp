/*
 * Decodes a file to PCM and pushes it to a caller's callback, using a new thread for each run.
 * Creation opens the file, fixes the output format and copies the attributes, so later queries
 * answer from memory. Start gives the last Seek position to the thread, which delivers blocks from
 * there and reports how the run ended; Stop and destruction ask it to end and wait for it. A mutex
 * orders the control calls, while an atomic flag lets the thread itself declare its run over.
 */
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "wmaudio/RefCounted.h"
#include "wmaudio/WmAudioReaderApi.h"
#include "wmformat/MetadataEditor.h"
#include "wmformat/SyncReader.h"

namespace quaverly::wm {
namespace {

// The file's attributes a reader offers by index, when the file has them.
constexpr const char* kAttributeNames[] = {"Duration", "Bitrate", "Title", "Author", "WM/AlbumTitle", "WM/Year",
                                           "WM/Genre"};

class AudioReader final : public RefCounted<IWMAudioReader, AudioReader> {
 public:
  AudioReader(std::string path, IWMAudioReadCallback* callback) : path_(std::move(path)), callback_(callback) {
    callback_->AddRef();
  }
  // The run has to end before the callback is released, since the thread calls it until its last
  // status.
  ~AudioReader() {
    EndRun();
    callback_->Release();
  }

  HRESULT Open() {
    syncReader_ = WMCreateSyncReader();
    HRESULT hr = syncReader_->Open(path_);
    if (Failed(hr)) return hr;
    hr = syncReader_->GetOutputFormat(format_);
    if (Failed(hr)) return hr;
    // Attributes are optional: a failure to read them leaves the list empty and does not fail the
    // open.
    ReadAttributes();
    return S_OK;
  }

  HRESULT GetAttributeCount(uint16_t* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<uint16_t>(attributes_.size());
    return S_OK;
  }

  HRESULT GetAttributeByIndex(uint16_t index, char* name, uint16_t* nameLength, WmAttrType* type, uint8_t* value,
                              uint16_t* valueLength) override {
    if (!nameLength || !type || !valueLength) return E_POINTER;
    if (index >= attributes_.size()) return E_INVALIDARG;
    const auto& [attributeName, attribute] = attributes_[index];
    const std::size_t needName = attributeName.size() + 1;
    const std::size_t needValue = attribute.bytes.size();
    // The caller's sizes are compared before they are overwritten with the needed ones. A call
    // with null buffers therefore returns ASF_E_BUFFERTOOSMALL along with both lengths and the
    // type, and a second call can fetch the data. "Title" needs 6 bytes with its NUL.
    const bool fits = name && value && *nameLength >= needName && *valueLength >= needValue;
    *nameLength = static_cast<uint16_t>(needName);
    *valueLength = static_cast<uint16_t>(needValue);
    *type = attribute.type;
    if (!fits) return ASF_E_BUFFERTOOSMALL;
    std::memcpy(name, attributeName.c_str(), needName);
    std::copy(attribute.bytes.begin(), attribute.bytes.end(), value);
    return S_OK;
  }

  HRESULT GetOutputFormat(WaveFormatEx* format, uint32_t size) override {
    if (!format) return E_POINTER;
    if (size < sizeof(WaveFormatEx)) return ASF_E_BUFFERTOOSMALL;
    std::memcpy(static_cast<void*>(format), &format_, sizeof format_);
    return S_OK;
  }

  HRESULT Start() override {
    std::lock_guard lock(control_);
    if (running_) return NS_E_INVALID_REQUEST;
    // A run that ended by itself clears the flag but leaves its thread joinable. Joining it here
    // also makes sure two runs never share the decoder or firstRun_.
    if (thread_.joinable()) thread_.join();  // a run that reached the end
    running_ = true;
    // The position is copied into the lambda, so the thread never reads positionMs_. Runs do not
    // advance that field, so Start after Stop begins at the last Seek position again, not where
    // delivery broke off.
    thread_ = std::jthread([this, from = positionMs_](std::stop_token stop) { Run(stop, from); });
    return S_OK;
  }

  HRESULT Stop() override {
    std::lock_guard lock(control_);
    // Waiting with the mutex held cannot block the run, because Run and Deliver never take it.
    EndRun();
    return S_OK;
  }

  HRESULT Seek(uint32_t milliseconds) override {
    std::lock_guard lock(control_);
    if (running_) return NS_E_INVALID_REQUEST;
    positionMs_ = milliseconds;
    return S_OK;
  }

 private:
  void EndRun() {
    // Does nothing when no thread was ever started, so Stop and the destructor can call this in
    // any state. The token is looked at once per block, so the join lasts until the current decode
    // and callback return.
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
    running_ = false;
  }

  void ReadAttributes() {
    WmMetadataEditor editor;
    if (Failed(editor.Open(path_))) return;
    for (const char* name : kAttributeNames) {
      uint16_t stream = 0;
      WmAttrType type = kAttrString;
      uint32_t length = 0;
      // The first call passes no buffer and only learns type and length; the second fetches the
      // bytes. A name the file lacks is skipped, so indexes are consecutive and depend on the
      // file.
      if (Failed(editor.GetAttributeByName(&stream, name, &type, nullptr, &length))) continue;
      WmAttribute attribute{type, std::vector<uint8_t>(length)};
      if (Failed(editor.GetAttributeByName(&stream, name, &type, attribute.bytes.data(), &length))) continue;
      attribute.bytes.resize(length);
      attributes_.emplace_back(name, std::move(attribute));
    }
  }

  // Decodes from `fromMs` and hands every block to the callback. A run
  // that is not stopped always ends with kWmtEndOfFile.
  void Run(std::stop_token stop, uint32_t fromMs) {
    HRESULT failure = S_OK;
    // The first run uses the decoder as Open left it, still at the start. If reopening fails
    // later, kWmtStarted is not sent, but the error and the end of file are.
    if (!firstRun_) {
      // Every later run decodes again from the start of the file.
      (void)syncReader_->Close();
      failure = syncReader_->Open(path_);
    }
    firstRun_ = false;
    if (!Failed(failure)) {
      callback_->OnStatus(kWmtStarted, S_OK, nullptr);
      // Milliseconds become 100-ns units, widened first because 32 bits would overflow from about
      // 430 ms on.
      failure = Deliver(stop, static_cast<int64_t>(fromMs) * 10'000);
    }
    // A stop request takes precedence: a failure in the same run is then not reported, and
    // kWmtStopped replaces the end of file.
    if (stop.stop_requested()) {
      callback_->OnStatus(kWmtStopped, S_OK, nullptr);
    } else {
      if (Failed(failure)) callback_->OnStatus(kWmtError, failure, nullptr);
      callback_->OnStatus(kWmtEndOfFile, S_OK, nullptr);
    }
    // Cleared after the final status, so Start or Seek called from inside that callback is still
    // refused.
    running_ = false;
  }

  HRESULT Deliver(const std::stop_token& stop, int64_t from) {
    const uint32_t frameBytes = format_.blockAlign;
    WmSample sample;
    while (!stop.stop_requested()) {
      const HRESULT hr = syncReader_->GetNextSample(sample);
      if (hr == NS_E_NO_MORE_SAMPLES) return S_OK;
      if (Failed(hr)) return hr;
      // Seeking works by decoding from the start and dropping the blocks that end at or before the
      // target.
      if (sample.time + sample.duration <= from) continue;
      std::size_t skip = 0;
      if (sample.time < from) {
        // Cuts the block that straddles the target on a whole frame. For a target of 15,000,000, a
        // block at 14,000,000 and 44,100 Hz, 1,000,000 units are 4,410 frames, or 17,640 bytes at
        // 4 bytes a frame; the block is then reported at 1,500 ms.
        const int64_t frames = (from - sample.time) * format_.samplesPerSec / 10'000'000;
        skip = std::min<std::size_t>(static_cast<std::size_t>(frames) * frameBytes, sample.data.size());
      }
      const int64_t start = std::max(sample.time, from);
      (void)callback_->OnSample(sample.data.data() + skip, static_cast<uint32_t>(sample.data.size() - skip),
                                static_cast<uint32_t>(start / 10'000));
    }
    return S_OK;
  }

  std::string path_;
  IWMAudioReadCallback* callback_;
  std::unique_ptr<IWmSyncReader> syncReader_;
  WaveFormatEx format_{};
  std::vector<std::pair<std::string, WmAttribute>> attributes_;
  std::mutex control_;  // Start, Stop and Seek come from the caller's threads
  std::atomic<bool> running_{false};
  bool firstRun_ = true;
  uint32_t positionMs_ = 0;
  std::jthread thread_;  // last: joined before the members it uses go
};

}  // namespace
}  // namespace quaverly::wm

extern "C" __attribute__((visibility("default"))) quaverly::wm::HRESULT WMAudioCreateReader(
    const char* path, quaverly::wm::IWMAudioReadCallback* callback, quaverly::wm::IWMAudioReader** reader,
    uint32_t flags) {
  using namespace quaverly::wm;
  if (!reader) return E_POINTER;
  *reader = nullptr;
  if (!path || !*path || !callback || flags != 0) return E_INVALIDARG;
  try {
    // If Open fails or throws, the unique_ptr deletes the reader, which also gives back its
    // reference to the callback.
    auto created = std::make_unique<AudioReader>(path, callback);
    const HRESULT hr = created->Open();
    if (Failed(hr)) return hr;
    *reader = created.release();
    return S_OK;
  } catch (...) {
    // Nothing may cross the C boundary.
    return E_OUTOFMEMORY;
  }
}
