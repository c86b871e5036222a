/*
 * Walks the comment blocks of an Ogg file in order and lays their texts over a MediaFileInfo or a
 * TagRecord. Both public functions share ForEachBlock and differ in the callback that stores the
 * texts. A null text leaves the value from an earlier block or the caller in place.
 */
#include "tags/OggComments.h"

#include "common/Utf8.h"

namespace quaverly {

namespace {

// Calls `use(artist, album, title, description)` for each block in order;
// a text the block lacks is null.
template <class Use>
void ForEachBlock(const VorbisCommentList* list, Use use) {
  if (!list) return;
  // Packed record: copy the fields before use.
  const uint32_t count = list->dwCount;
  const uint32_t stride = list->dwStride;
  // With a stride below the entry size, the four pointers read below would not all lie within one
  // block.
  if (stride < sizeof(VorbisCommentEntry)) return;
  for (uint32_t i = 0; i < count; ++i) {
    const VorbisCommentEntry* entry = vbCommentEntry(list, i);
    use(static_cast<const char*>(entry->artist), static_cast<const char*>(entry->album),
        static_cast<const char*>(entry->title), static_cast<const char*>(entry->description));
  }
}

}  // namespace

void CopyOggComments(const VorbisCommentList* list, MediaFileInfo& info) {
  ForEachBlock(list, [&](const char* artist, const char* album, const char* title, const char* description) {
    // Blocks (artist A, title X) and (title Y) end as artist A, title Y.
    if (artist) CopyToField(info.author, sizeof info.author, artist);
    if (album) CopyToField(info.album, sizeof info.album, album);
    if (title) CopyToField(info.title, sizeof info.title, title);
    if (description) CopyToField(info.description, sizeof info.description, description);
  });
}

void OverlayOggComments(const VorbisCommentList* list, TagRecord& record) {
  // A single block changes nothing; the record keeps its own texts.
  if (!list || list->dwCount < 2) return;
  ForEachBlock(list, [&](const char* artist, const char* album, const char* title, const char* description) {
    if (artist) record.artist = artist;
    if (album) record.album = album;
    if (title) record.title = title;
    if (description) record.comment = description;
  });
}

}  // namespace quaverly
