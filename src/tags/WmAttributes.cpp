/*
 * Copies named attributes from an open metadata editor into a MediaFileInfo. ReadEditorAttributes
 * walks the kReadOrder table, GetAttributeByName fetches a value with a size query and then a
 * read, and Store places it by the entry's slot. Absence travels as S_OK with an empty optional,
 * so a missing attribute does not end the walk while a failure code does.
 */
#include "tags/WmAttributes.h"

#include <algorithm>

#include "common/Utf8.h"

namespace quaverly {
namespace {

enum class Slot { kText, kDuration, kBitrate };

// Offset and size matter only for kText; the other slots name their field in Store and carry
// zeros.
struct AttributeField {
  const char* name;
  Slot slot;
  std::size_t offset;  // of the text field
  std::size_t size;
};

// The order counts: a failure stops the walk, so entries before it are filled and later ones are
// not.
constexpr AttributeField kReadOrder[] = {
    {"Title", Slot::kText, offsetof(MediaFileInfo, title), sizeof MediaFileInfo::title},
    {"Author", Slot::kText, offsetof(MediaFileInfo, author), sizeof MediaFileInfo::author},
    {"Duration", Slot::kDuration, 0, 0},
    {"WM/AlbumTitle", Slot::kText, offsetof(MediaFileInfo, album), sizeof MediaFileInfo::album},
    {"WM/Track", Slot::kText, offsetof(MediaFileInfo, track), sizeof MediaFileInfo::track},
    {"WM/Year", Slot::kText, offsetof(MediaFileInfo, year), sizeof MediaFileInfo::year},
    {"WM/Genre", Slot::kText, offsetof(MediaFileInfo, genre), sizeof MediaFileInfo::genre},
    {"Bitrate", Slot::kBitrate, 0, 0},
    {"Description", Slot::kText, offsetof(MediaFileInfo, description), sizeof MediaFileInfo::description},
};

void Store(const AttributeField& field, const wm::WmAttribute& value, MediaFileInfo& info) {
  uint64_t number = 0;
  switch (field.slot) {
    case Slot::kText:
      CopyToField(reinterpret_cast<char*>(&info) + field.offset, field.size, value.Text());
      break;
    case Slot::kDuration:
      // Clamped before the cast, as a larger unsigned value would turn negative.
      if (value.Number(number))
        CopyToField(info.duration, sizeof info.duration,
                    FormatDurationText(static_cast<int64_t>(std::min<uint64_t>(number, INT64_MAX))));
      break;
    case Slot::kBitrate:
      // Stored in thousands: 128000 gives 128. A value that is not a number leaves the field
      // alone.
      if (value.Number(number)) info.bitrate = static_cast<int32_t>(std::min<uint64_t>(number / 1000, INT32_MAX));
      break;
  }
}

}  // namespace

wm::HRESULT GetAttributeByName(wm::WmMetadataEditor& editor, uint16_t streamNumber, const std::string& name,
                               std::optional<wm::WmAttribute>& value) {
  value.reset();
  uint16_t stream = streamNumber;
  wm::WmAttrType type{};
  uint32_t length = 0;
  // The null buffer asks for the length alone.
  wm::HRESULT hr = editor.GetAttributeByName(&stream, name, &type, nullptr, &length);
  if (hr == wm::ASF_E_NOTFOUND) return wm::S_OK;
  if (wm::Failed(hr)) return hr;
  // Checked before allocating, because the file dictates this length.
  if (length > kMaxAttributeBytes) return wm::S_OK;
  wm::WmAttribute attribute;
  // At least one byte, so that an empty value does not pass a null buffer and repeat the size
  // query.
  attribute.bytes.resize(std::max<uint32_t>(length, 1));
  length = static_cast<uint32_t>(attribute.bytes.size());
  hr = editor.GetAttributeByName(&stream, name, &type, attribute.bytes.data(), &length);
  if (hr == wm::ASF_E_NOTFOUND) return wm::S_OK;
  if (wm::Failed(hr)) return hr;
  attribute.type = type;
  // Trims to the length the second call reported, never growing past what was allocated.
  attribute.bytes.resize(std::min<std::size_t>(length, attribute.bytes.size()));
  value = std::move(attribute);
  return wm::S_OK;
}

void ReadEditorAttributes(wm::WmMetadataEditor& editor, MediaFileInfo& info) {
  for (const AttributeField& field : kReadOrder) {
    std::optional<wm::WmAttribute> value;
    if (wm::Failed(GetAttributeByName(editor, 0, field.name, value))) return;
    if (value) Store(field, *value, info);
  }
}

}  // namespace quaverly
