#pragma once
// Filters by class id and by moniker display name, and the device
// categories the compressors are listed in.
#include <memory>
#include <string>
#include <vector>

#include "MediaGraph.h"

namespace quaverly::mediagraph {

inline constexpr const char* kClsidFilterGraph = "{E436EBB3-524F-11CE-9F53-0020AF0BA770}";
inline constexpr const char* kClsidNullRenderer = "{C1F400A4-3F08-11D3-9F0B-006008039E37}";
inline constexpr const char* kClsidFileWriter = "{8596E5F0-0DA5-11D0-BD21-00A0C911CE86}";
inline constexpr const char* kClsidWavDest = "{3C78B8E2-6C4D-11D1-ADE2-0000F8754B99}";
inline constexpr const char* kClsidWMAsfWriter = "{7C23220E-55BB-11D3-8B16-00C04FB6BD3D}";
inline constexpr const char* kClsidAviMux = "{E2510970-F137-11CE-8B67-00AA00A3F1A6}";

inline constexpr const char* kCategoryAudioCompressors = "{33D9A761-90C8-11D0-BD43-00A0C911CE86}";
inline constexpr const char* kCategoryVideoCompressors = "{33D9A760-90C8-11D0-BD43-00A0C911CE86}";

// The MPEG Layer-3 codec's moniker display name.
inline constexpr const char* kMp3CompressorDisplayName =
    "@device:cm:{33D9A761-90C8-11D0-BD43-00A0C911CE86}\\85MPEG Layer-3";

struct Moniker {
  std::string displayName;
  std::string friendlyName;  // empty when it has none
};

// REGDB_E_CLASSNOTREG for an unknown class id (compared without case).
HRESULT CreateFilter(const std::string& clsid, std::unique_ptr<Filter>& filter);
// MK_E_NOOBJECT for an unknown display name.
HRESULT CreateFilterByDisplayName(const std::string& displayName, std::unique_ptr<Filter>& filter);
// The monikers of a category, in order; S_FALSE and none for an empty or unknown one.
HRESULT EnumerateCategory(const std::string& category, std::vector<Moniker>& monikers);

}  // namespace quaverly::mediagraph
