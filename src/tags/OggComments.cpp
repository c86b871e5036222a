#include "tags/OggComments.h"

#include "common/Utf8.h"

namespace quaverly {

void CopyOggComments(const VorbisCommentList* list, MediaFileInfo& info) {
  if (!list) return;
  // Packed record: copy the fields before use.
  const uint32_t count = list->dwCount;
  const uint32_t stride = list->dwStride;
  if (stride < sizeof(VorbisCommentEntry)) return;
  for (uint32_t i = 0; i < count; ++i) {
    const VorbisCommentEntry* entry = vbCommentEntry(list, i);
    const char* const artist = entry->artist;
    const char* const album = entry->album;
    const char* const title = entry->title;
    const char* const description = entry->description;
    if (artist) CopyToField(info.author, sizeof info.author, artist);
    if (album) CopyToField(info.album, sizeof info.album, album);
    if (title) CopyToField(info.title, sizeof info.title, title);
    if (description) CopyToField(info.description, sizeof info.description, description);
  }
}

}  // namespace quaverly
