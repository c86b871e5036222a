#pragma once
#include <cstdint>
#include <string>

#include "common/Result.h"
#include "wmaudio/WmAudioApi.h"

namespace quaverly {

class CFileConverter;

// Loads WmAudSDK.so for the converter on first use: from the program
// folder, else by plain name on the library search path. The error is
// "Could not find WmAudSDK.DLL file" or "Could not find
// WMAudioCreateWriter library function".
Result LoadWmaWriterModule(CFileConverter& converter);

// One writer object of the loaded module, released with this object.
class WmaWriter {
 public:
  WmaWriter() = default;
  ~WmaWriter() { Release(); }
  WmaWriter(const WmaWriter&) = delete;
  WmaWriter& operator=(const WmaWriter&) = delete;

  // "WMAudioCreateWriter" on `target`; the module must be loaded.
  wm::HRESULT Create(CFileConverter& converter, const std::string& target);
  // 16-bit PCM of `channels` at `rate`.
  wm::HRESULT SetInputFormat(uint32_t channels, uint32_t rate);
  wm::HRESULT SetOutputFormat(uint32_t bitsPerSecond, uint32_t rate, uint32_t channels);
  wm::HRESULT Write(const int16_t* items, std::size_t count);
  wm::HRESULT Finish();
  void Release();

 private:
  wm::IWMAudioWriter* writer_ = nullptr;
};

}  // namespace quaverly
