// Interface of the WmAudSDK module's audio reader: it decodes a file on a
// thread of its own and hands 16-bit PCM to a callback object, then reports
// the end of the file through the callback's status operation. Paths and
// attribute names are UTF-8. Results are negative on failure.
#pragma once
#include <cstdint>

#include "wmformat/WmTypes.h"

namespace quaverly::wm {

// Status codes of OnStatus, in the runtime's numbering.
enum WmtStatus : int32_t {
  kWmtError = 0,
  kWmtOpened = 1,
  kWmtBufferingStart = 2,
  kWmtBufferingStop = 3,
  kWmtEndOfFile = 4,
  kWmtLocating = 7,
  kWmtConnecting = 8,
  kWmtMissingCodec = 10,
  kWmtStarted = 11,
  kWmtStopped = 12,
};

// Implemented by the caller. Both operations run on the reader's thread.
class IWMAudioReadCallback {
 public:
  virtual HRESULT QueryInterface(const uint8_t* interfaceId, void** object) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  // One block of PCM in the output format, starting at `timeMs`. The
  // reader waits for the call to return before it decodes on.
  virtual HRESULT OnSample(const uint8_t* data, uint32_t bytes, uint32_t timeMs) = 0;
  // kWmtEndOfFile always ends a run that was not stopped, after kWmtError
  // (with the failure in `result`) when decoding failed. `parameter` is
  // text or null (the class identifier of a missing codec).
  virtual HRESULT OnStatus(WmtStatus status, HRESULT result, const char* parameter) = 0;

 protected:
  ~IWMAudioReadCallback() = default;
};

// The operations after the three of the base interface are in the order
// callers rely on: attribute count, attribute by index, output format,
// start, stop, seek.
class IWMAudioReader {
 public:
  virtual HRESULT QueryInterface(const uint8_t* interfaceId, void** object) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

  virtual HRESULT GetAttributeCount(uint16_t* count) = 0;
  // `nameLength` and `valueLength` give the buffers' sizes in bytes and
  // receive the lengths (the name's with its NUL); ASF_E_BUFFERTOOSMALL
  // when one is too short. "Duration" is a QWORD in 100-ns units,
  // "Bitrate" a DWORD in bit/s.
  virtual HRESULT GetAttributeByIndex(uint16_t index, char* name, uint16_t* nameLength, WmAttrType* type,
                                      uint8_t* value, uint16_t* valueLength) = 0;
  // 16-bit PCM, two channels, the source's rate.
  virtual HRESULT GetOutputFormat(WaveFormatEx* format, uint32_t size) = 0;
  // Starts delivering from the seek position (the start at first).
  virtual HRESULT Start() = 0;
  // Ends the run and joins the reader's thread: the callback's OnSample
  // must not be waiting when this is called.
  virtual HRESULT Stop() = 0;
  // The position the next Start delivers from; the reader must be stopped.
  virtual HRESULT Seek(uint32_t milliseconds) = 0;

 protected:
  ~IWMAudioReader() = default;  // objects go away through Release()
};

}  // namespace quaverly::wm

extern "C" {
using WMAudioCreateReaderFn = quaverly::wm::HRESULT (*)(const char* path, quaverly::wm::IWMAudioReadCallback* callback,
                                                          quaverly::wm::IWMAudioReader** reader, uint32_t flags);
// Opens `path` for reading; `flags` must be 0. The reader holds a
// reference to `callback` until it is released.
quaverly::wm::HRESULT WMAudioCreateReader(const char* path, quaverly::wm::IWMAudioReadCallback* callback,
                                          quaverly::wm::IWMAudioReader** reader, uint32_t flags);
}
