// Result codes, records and attribute types shared by the Windows Media
// stand-ins (sync reader, metadata editor, audio writer). Callers treat a
// negative result as a failure, as they would a COM result.
#pragma once
#include <cstdint>
#include <vector>

namespace quaverly::wm {

using HRESULT = int32_t;

constexpr HRESULT Code(uint32_t value) { return static_cast<HRESULT>(value); }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_NOTIMPL = Code(0x80004001);
inline constexpr HRESULT E_POINTER = Code(0x80004003);
inline constexpr HRESULT E_FAIL = Code(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = Code(0x8000FFFF);
inline constexpr HRESULT E_OUTOFMEMORY = Code(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = Code(0x80070057);
inline constexpr HRESULT HRESULT_MOD_NOT_FOUND = Code(0x8007007E);  // FFmpeg could not be loaded
// The attribute asked for does not exist.
inline constexpr HRESULT ASF_E_NOTFOUND = Code(0xC00D07F0);
// The caller's value buffer is shorter than the attribute.
inline constexpr HRESULT ASF_E_BUFFERTOOSMALL = Code(0xC00D07D4);
// The file cannot be opened or is not a kind we read.
inline constexpr HRESULT NS_E_FILE_OPEN_FAILED = Code(0xC00D001D);
inline constexpr HRESULT NS_E_INVALID_DATA = Code(0xC00D002F);
inline constexpr HRESULT NS_E_INVALID_REQUEST = Code(0xC00D002B);
// Normal end of a sync reader's output.
inline constexpr HRESULT NS_E_NO_MORE_SAMPLES = Code(0xC00D0BCF);
// A writer format the codec does not offer.
inline constexpr HRESULT NS_E_INVALID_INPUT_FORMAT = Code(0xC00D0BBD);
inline constexpr HRESULT NS_E_INVALID_OUTPUT_FORMAT = Code(0xC00D0B69);

inline constexpr bool Failed(HRESULT hr) { return hr < 0; }

// "Any stream" for attribute calls.
inline constexpr uint16_t kAnyStream = 0xFFFF;

// The wave format record (packed, 18 bytes, little-endian).
#pragma pack(push, 1)
struct WaveFormatEx {
  uint16_t formatTag;       // 1 = PCM
  uint16_t channels;
  uint32_t samplesPerSec;
  uint32_t avgBytesPerSec;  // rate x block alignment
  uint16_t blockAlign;      // channels x bytes per sample
  uint16_t bitsPerSample;
  uint16_t cbSize;          // extra bytes after the record
};
#pragma pack(pop)
static_assert(sizeof(WaveFormatEx) == 18);

inline constexpr uint16_t kWaveFormatPcm = 1;

// 16-bit PCM record for `channels` at `rate`.
constexpr WaveFormatEx MakePcmFormat(uint16_t channels, uint32_t rate) {
  return WaveFormatEx{kWaveFormatPcm,
                      channels,
                      rate,
                      rate * channels * 2u,
                      static_cast<uint16_t>(channels * 2u),
                      16,
                      0};
}

// Attribute value types; the numbers are those of the Windows Media runtime.
enum WmAttrType : int32_t {
  kAttrDword = 0,
  kAttrString = 1,  // UTF-8 text, NUL-terminated; the length counts the NUL
  kAttrBinary = 2,
  kAttrBool = 3,    // 32-bit, 0 or 1
  kAttrQword = 4,
  kAttrWord = 5,
  kAttrGuid = 6,    // 16 bytes
};

// One decoded block of the sync reader: interleaved 16-bit PCM in the
// reader's output format, its start and length in 100-ns units.
struct WmSample {
  std::vector<uint8_t> data;
  int64_t time = 0;
  int64_t duration = 0;
};

}  // namespace quaverly::wm
