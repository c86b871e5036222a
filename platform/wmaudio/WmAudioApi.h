// Interface of the WmAudSDK module: the audio writer object and the C
// entry point that creates it. Paths are UTF-8. Results are negative on
// failure (codes in wmformat/WmTypes.h).
#pragma once
#include <cstdint>

#include "wmformat/WmTypes.h"

namespace quaverly::wm {

// The operations after the three of the base interface are in the order
// callers rely on: set attribute, set input format, set output format, a
// reserved one, write, finish.
class IWMAudioWriter {
 public:
  // Base interface. QueryInterface hands out this object for any id.
  virtual HRESULT QueryInterface(const uint8_t* interfaceId, void** object) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

  // Attributes written into the finished file through the metadata editor
  // (for example "Title", type string). "use_drm" with a 32-bit value is
  // accepted when 0; content protection itself is not offered (E_NOTIMPL).
  virtual HRESULT SetAttribute(const char* name, WmAttrType type, const uint8_t* value, uint32_t length) = 0;
  // 16-bit PCM, one or two channels; anything else NS_E_INVALID_INPUT_FORMAT.
  virtual HRESULT SetInputFormat(const WaveFormatEx* format) = 0;
  // Bit rate in bit/s, sample rate, channels, flags 0. Refuses with
  // NS_E_INVALID_OUTPUT_FORMAT a combination the codec does not offer (the
  // table is in wmformat/WmaEncoder.cpp); on success the file is created
  // and input is converted to this format (rate and channels).
  virtual HRESULT SetOutputFormat(uint32_t bitsPerSecond, uint32_t sampleRate, uint32_t channels,
                                  uint32_t flags) = 0;
  virtual HRESULT Reserved() = 0;  // E_NOTIMPL
  // Interleaved PCM in the input format; any byte count.
  virtual HRESULT Write(const uint8_t* data, uint32_t bytes) = 0;
  // Flushes and completes the file.
  virtual HRESULT Finish() = 0;

 protected:
  ~IWMAudioWriter() = default;  // objects go away through Release()
};

}  // namespace quaverly::wm

extern "C" {
using WMAudioCreateWriterFn = quaverly::wm::HRESULT (*)(const char* path, quaverly::wm::IWMAudioWriter** writer);
// Creates a writer for the target file `path` (created at SetOutputFormat).
quaverly::wm::HRESULT WMAudioCreateWriter(const char* path, quaverly::wm::IWMAudioWriter** writer);
}
