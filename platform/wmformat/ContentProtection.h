#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "wmformat/WmTypes.h"

namespace quaverly::wm {

// Sets `isProtected` for an ASF (WMA) file whose header holds a content
// encryption object (standard, extended, or advanced inside the header
// extension) or a stream flagged as encrypted. Files that are not ASF are
// not protected. A file that cannot be read gives NS_E_FILE_OPEN_FAILED.
HRESULT WMIsContentProtected(const std::string& path, bool* isProtected);

// The same test on header bytes already in memory (the whole header object,
// or as much of the file's start as is available).
bool AsfHeaderIsProtected(const uint8_t* data, std::size_t size);

}  // namespace quaverly::wm
