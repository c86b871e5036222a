/*
 * Bridges an audio reader that pushes decoded blocks through callbacks and a consumer that pulls
 * them into its own buffers. The consumer lends a buffer with SetBuffer, waits, and calls
 * WithdrawBuffer; OnSample blocks until a buffer is lent, fills it and keeps what did not fit for
 * later calls. The mutex guards this handover and the condition variable announces its changes.
 * Stop releases a waiting callback, so it comes before a seek or the release of the reader, and
 * Start clears the old state before blocks flow again.
 */
#include "streams/WmaDecoder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/Utf8.h"

namespace quaverly::streams {
namespace {

constexpr const char* kModuleName = "WmAudSDK.so";
constexpr uint16_t kNameBufferSize = 1024;
constexpr uint16_t kValueBufferSize = 512;
constexpr uint32_t kFormatBufferSize = 1024;
// The runtime's answer for a text that is no class identifier.
constexpr wm::HRESULT CO_E_CLASSSTRING = wm::Code(0x800401F3);

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" with hexadecimal digits.
bool IsClassIdentifier(const char* text) {
  // Two braces around 36 characters make 38; the dashes follow groups of 8, 4, 4 and 4 digits.
  if (!text || std::strlen(text) != 38 || text[0] != '{' || text[37] != '}') return false;
  for (int i = 1; i < 37; ++i) {
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// Copies the bytes because the buffer need not be aligned for T. The buffer must hold at least
// sizeof(T) bytes.
template <typename T>
T ValueAs(const uint8_t* value) {
  T v{};
  std::memcpy(&v, value, sizeof v);
  return v;
}

}  // namespace

CWmaDecoder::CWmaDecoder(std::filesystem::path programFolder, const std::filesystem::path& settingsFile)
    : programFolder_(std::move(programFolder)) {
  if (!settingsFile.empty()) log_ = ModuleLog(settingsFile, "DebugWmaDecoder");
}

CWmaDecoder::~CWmaDecoder() { ReleaseReader(); }

// Stopping first frees a callback that may be waiting in OnSample; the reader is released only
// after that.
void CWmaDecoder::ReleaseReader() {
  if (!reader_) return;
  (void)Stop();  // always succeeds
  reader_->Release();
  reader_ = nullptr;
}

wm::HRESULT CWmaDecoder::Open(const std::filesystem::path& path, std::vector<uint8_t>& format) {
  ReleaseReader();
  errorText_.clear();
  if (!module_.loaded()) {
    // The program folder is tried first, then the bare name on the library search path. A loaded
    // module is kept for later opens.
    module_ = SharedModule(programFolder_ / kModuleName);
    if (!module_.loaded()) module_ = SharedModule(kModuleName);
    if (!module_.loaded()) {
      errorText_ = "Could not find the WmAudSDK.DLL file";
      return wm::E_FAIL;
    }
  }
  const auto create = module_.Function<WMAudioCreateReaderFn>("WMAudioCreateReader");
  if (!create) {
    errorText_ = "Could not access the WMAudioCreateReader function";
    QV_DEBUG(log_, "%s", errorText_.c_str());
    return wm::E_FAIL;
  }
  const std::string name = path.string();
  if (!IsValidUtf8(name)) {
    errorText_ = "internal error " + std::to_string(EILSEQ);
    QV_DEBUG(log_, "internal error %lu", static_cast<unsigned long>(EILSEQ));
    return wm::E_INVALIDARG;
  }
  {
    // An earlier Stop leaves the stopping flag set, and OnSample would discard every block if it
    // stayed so. Leftover bytes of the previous file go as well.
    std::lock_guard lock(mutex_);
    stopping_ = false;
    dataReady_ = bufferGiven_ = false;
    rest_.clear();
    restPosition_ = 0;
  }
  lastSampleTimeMs_ = 0;
  durationMs_ = 0;
  bitrate_ = 0;
  // This object is passed as the reader's callback, so the handover state has to be reset before
  // this call.
  wm::HRESULT hr = create(name.c_str(), this, &reader_, 0);
  if (wm::Failed(hr)) {
    reader_ = nullptr;
    QV_DEBUG(log_, "failed to create audio reader (hr=%#X)", static_cast<unsigned>(hr));
    errorText_ = "Could not open " + name;
    return hr;
  }
  ReadAttributes();
  // ReadAttributes returns nothing and reports failure through the error text, which was cleared
  // at the start. A failed attribute count sets no text, so opening continues with duration and
  // bit rate at 0.
  if (!errorText_.empty()) {
    ReleaseReader();
    return wm::E_FAIL;
  }
  format.assign(kFormatBufferSize, 0);
  hr = reader_->GetOutputFormat(reinterpret_cast<wm::WaveFormatEx*>(format.data()), kFormatBufferSize);
  if (wm::Failed(hr)) {
    QV_DEBUG(log_, "failed GetOutputFormat(), hr=0x%lX", static_cast<unsigned long>(static_cast<uint32_t>(hr)));
    errorText_ = "Could not read the output format of " + name;
    ReleaseReader();
    return hr;
  }
  // Cleared before Start, since an end-of-file status may arrive from then on and must not be
  // overwritten.
  endOfFile_ = halted_ = false;
  hr = reader_->Start();
  if (wm::Failed(hr)) {
    QV_DEBUG(log_, "failed Start(), hr=0x%lX", static_cast<unsigned long>(static_cast<uint32_t>(hr)));
    errorText_ = "Could not start reading " + name;
    ReleaseReader();
    return hr;
  }
  return wm::S_OK;
}

void CWmaDecoder::ReadAttributes() {
  uint16_t count = 0;
  if (wm::Failed(reader_->GetAttributeCount(&count))) {
    QV_DEBUG(log_, " GetAttributeCount Faied %x", 0u);
    return;
  }
  std::vector<char> name(kNameBufferSize);
  std::vector<uint8_t> value(kValueBufferSize);
  for (uint16_t i = 0; i < count; ++i) {
    // The lengths are passed by pointer, so they are set to the full buffer sizes again for each
    // attribute.
    uint16_t nameLength = kNameBufferSize, valueLength = kValueBufferSize;
    wm::WmAttrType type = wm::kAttrString;
    const wm::HRESULT hr = reader_->GetAttributeByIndex(i, name.data(), &nameLength, &type, value.data(), &valueLength);
    if (hr == wm::E_NOTIMPL) continue;
    if (wm::Failed(hr)) {
      char text[64];
      std::snprintf(text, sizeof text, "GetAttributeByIndex Failed %x", static_cast<unsigned>(hr));
      QV_DEBUG(log_, "%s", text);
      errorText_ = text;
      return;
    }
    const std::string attribute(name.data());
    switch (type) {
      case wm::kAttrDword:
        QV_DEBUG(log_, "%s:  %d", attribute.c_str(), ValueAs<int32_t>(value.data()));
        if (attribute == "Bitrate") bitrate_ = ValueAs<int32_t>(value.data());
        break;
      // A duration of 1850000000 units becomes 185000 ms.
      case wm::kAttrQword:
        QV_DEBUG(log_, "%s:  %lld", attribute.c_str(), static_cast<long long>(ValueAs<int64_t>(value.data())));
        // 100-ns units
        if (attribute == "Duration") durationMs_ = ValueAs<int64_t>(value.data()) / 10'000;
        break;
      case wm::kAttrString:
        // The precision limits the output to the reported length, so the text needs no terminator.
        QV_DEBUG(log_, "%s:   %.*s", attribute.c_str(), static_cast<int>(valueLength),
                 reinterpret_cast<const char*>(value.data()));
        break;
      case wm::kAttrBinary:
        QV_DEBUG(log_, "%s:   Type = Binary of Length %d", attribute.c_str(), static_cast<int>(valueLength));
        break;
      case wm::kAttrBool:
        QV_DEBUG(log_, "%s:   %s", attribute.c_str(), ValueAs<int32_t>(value.data()) ? "true" : "false");
        break;
      default: break;
    }
  }
}

void CWmaDecoder::SetBuffer(uint8_t* destination, uint32_t capacity) {
  std::lock_guard lock(mutex_);
  dataReady_ = false;
  // Leftovers are served before a new buffer is lent. With 4000-byte buffers, a block of 10000
  // bytes arrives as 4000 from OnSample, then 4000 and 2000 from here. The buffer is not marked as
  // given on this path, so OnSample keeps waiting and cannot replace the leftovers.
  if (restPosition_ < rest_.size()) {
    const std::size_t n = std::min<std::size_t>(capacity, rest_.size() - restPosition_);
    std::memcpy(destination, rest_.data() + restPosition_, n);
    restPosition_ += n;
    bytesDelivered_ = static_cast<uint32_t>(n);
    dataReady_ = true;
    return;
  }
  destination_ = destination;
  capacity_ = capacity;
  bufferGiven_ = true;
  changed_.notify_all();
}

bool CWmaDecoder::WaitForData(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The wait also ends when the stream is finished, so the flag is tested once more: true means a
  // block was really delivered.
  return changed_.wait_for(lock, timeout, [this] { return dataReady_ || Finished(); }) && dataReady_;
}

bool CWmaDecoder::DataReady() {
  std::lock_guard lock(mutex_);
  return dataReady_;
}

uint32_t CWmaDecoder::WithdrawBuffer() {
  // OnSample copies under the same lock, so its copy is either complete by now or finds no buffer
  // lent.
  std::lock_guard lock(mutex_);
  destination_ = nullptr;
  capacity_ = 0;
  bufferGiven_ = false;
  const uint32_t delivered = dataReady_ ? bytesDelivered_ : 0;
  dataReady_ = false;
  return delivered;
}

wm::HRESULT CWmaDecoder::OnSample(const uint8_t* data, uint32_t bytes, uint32_t timeMs) {
  std::unique_lock lock(mutex_);
  // Holds the reader back until the consumer asks for data, so blocks are neither dropped nor
  // queued.
  changed_.wait(lock, [this] { return bufferGiven_ || stopping_; });
  if (stopping_) return wm::S_OK;  // released by Stop: nothing is copied
  const uint32_t n = std::min(capacity_, bytes);
  std::memcpy(destination_, data, n);
  // Empty when the whole block fitted, which makes the next SetBuffer lend its buffer.
  rest_.assign(data + n, data + bytes);
  restPosition_ = 0;
  bytesDelivered_ = n;
  dataReady_ = true;
  lastSampleTimeMs_ = timeMs;
  // One lent buffer takes one block; the next callback waits for another SetBuffer.
  bufferGiven_ = false;
  destination_ = nullptr;
  changed_.notify_all();
  return wm::S_OK;
}

wm::HRESULT CWmaDecoder::OnStatus(wm::WmtStatus status, wm::HRESULT result, const char* parameter) {
  switch (status) {
    case wm::kWmtEndOfFile: {
      std::lock_guard lock(mutex_);
      // Set under the lock so that a waiter cannot miss the change between testing its condition
      // and going to sleep.
      endOfFile_ = true;
      changed_.notify_all();
      return wm::S_OK;
    }
    case wm::kWmtError: QV_DEBUG(log_, "OnStatus( WMT_ERROR )"); break;
    case wm::kWmtBufferingStart: QV_DEBUG(log_, "OnStatus( WMT_BUFFERING START)"); break;
    case wm::kWmtBufferingStop: QV_DEBUG(log_, "OnStatus( WMT_BUFFERING STOP)"); break;
    case wm::kWmtLocating: QV_DEBUG(log_, "OnStatus( WMT_LOCATING )"); break;
    case wm::kWmtConnecting: QV_DEBUG(log_, "OnStatus( WMT_CONNECTING )"); break;
    // A null or malformed identifier is answered with the class-string error.
    case wm::kWmtMissingCodec: return IsClassIdentifier(parameter) ? wm::S_OK : CO_E_CLASSSTRING;
    default: break;
  }
  (void)result;
  return wm::S_OK;
}

// The requested identifier is ignored: any request gets this object, with one more reference
// counted.
wm::HRESULT CWmaDecoder::QueryInterface(const uint8_t*, void** object) {
  if (!object) return wm::E_POINTER;
  AddRef();
  *object = this;
  return wm::S_OK;
}

wm::HRESULT CWmaDecoder::Stop() {
  {
    // The lock ends with this block, before the reader is stopped: a callback released here needs
    // the mutex to return, and a reader that waited for it would hang.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    bufferGiven_ = false;
    destination_ = nullptr;
    capacity_ = 0;
    halted_ = true;
    changed_.notify_all();
  }
  return reader_ ? reader_->Stop() : wm::S_OK;
}

wm::HRESULT CWmaDecoder::Start() {
  if (!reader_) return wm::NS_E_INVALID_REQUEST;
  {
    // Drops the undelivered block and leftovers, so nothing from before a stop or seek reaches the
    // next read.
    std::lock_guard lock(mutex_);
    stopping_ = false;
    dataReady_ = false;
    rest_.clear();
    restPosition_ = 0;
    endOfFile_ = false;
    halted_ = false;
  }
  return reader_->Start();
}

wm::HRESULT CWmaDecoder::Seek(uint32_t milliseconds) {
  if (!reader_) return wm::NS_E_INVALID_REQUEST;
  (void)Stop();  // always succeeds
  const wm::HRESULT hr = reader_->Seek(milliseconds);
  // After a failed seek the decoder stays stopped, and blocks are discarded until Start or Open
  // clears the flag.
  if (wm::Failed(hr)) return hr;
  // Reports the target as the current time until the first block from there brings its own.
  lastSampleTimeMs_ = milliseconds;
  return Start();
}

}  // namespace quaverly::streams
