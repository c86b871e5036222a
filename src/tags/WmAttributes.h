// Windows Media attributes by name, as the media information reader and
// the tag transfer read them from the metadata editor.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "tags/MediaFileInfo.h"
#include "wmformat/MetadataEditor.h"

namespace quaverly {

// Values longer than this are treated as missing: no tag we carry comes
// near it, and the length is announced by the file.
inline constexpr uint32_t kMaxAttributeBytes = 1u << 20;

// The attribute `name` on `streamNumber`, in a buffer of its whole length.
// A missing attribute (or one above kMaxAttributeBytes) gives S_OK and no
// value; other errors are returned.
wm::HRESULT GetAttributeByName(wm::WmMetadataEditor& editor, uint16_t streamNumber, const std::string& name,
                               std::optional<wm::WmAttribute>& value);

// The record's tags, duration and bit rate from an open editor, in the
// fixed attribute order. A missing attribute leaves its field empty; any
// other failure ends the reading there.
void ReadEditorAttributes(wm::WmMetadataEditor& editor, MediaFileInfo& info);

}  // namespace quaverly
