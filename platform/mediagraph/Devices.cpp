/*
 * Creates filters from class ids or a display name and lists the monikers of a category. A display
 * name from EnumerateCategory can be given to CreateFilterByDisplayName to make the filter.
 */
#include "Devices.h"

#include <strings.h>

#include "Mp3Compressor.h"
#include "Muxers.h"
#include "Renderers.h"
#include "Writers.h"

namespace quaverly::mediagraph {
namespace {

// Class ids are text here, and their hex digits may come in either case.
bool Same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

}  // namespace

HRESULT CreateFilter(const std::string& clsid, std::unique_ptr<Filter>& filter) {
  if (Same(clsid, kClsidNullRenderer)) {
    filter = std::make_unique<NullRenderer>();
  } else if (Same(clsid, kClsidFileWriter)) {
    filter = std::make_unique<FileWriter>();
  } else if (Same(clsid, kClsidWavDest)) {
    filter = std::make_unique<WavWriter>();
  } else if (Same(clsid, kClsidWMAsfWriter)) {
    filter = std::make_unique<AsfWriter>();
  } else if (Same(clsid, kClsidAviMux)) {
    filter = std::make_unique<AviMux>();
  } else {
    // The caller's pointer is left as it was when no id matches.
    return REGDB_E_CLASSNOTREG;
  }
  return S_OK;
}

HRESULT CreateFilterByDisplayName(const std::string& displayName, std::unique_ptr<Filter>& filter) {
  if (!Same(displayName, kMp3CompressorDisplayName)) return MK_E_NOOBJECT;
  filter = std::make_unique<Mp3Compressor>();
  return S_OK;
}

HRESULT EnumerateCategory(const std::string& category, std::vector<Moniker>& monikers) {
  monikers.clear();
  if (Same(category, kCategoryAudioCompressors)) monikers.push_back({kMp3CompressorDisplayName, "MPEG Layer-3"});
  // S_FALSE is a success code, so callers must compare with S_OK to learn whether there are
  // entries; the video compressor category gives S_FALSE.
  return monikers.empty() ? S_FALSE : S_OK;
}

}  // namespace quaverly::mediagraph
