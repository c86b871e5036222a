#pragma once
#include "tags/MediaFileInfo.h"
#include "tags/TagRecord.h"
#include "vorbis_api.h"

namespace quaverly {

// Copies the texts of each comment block, in order, into the record:
// artist → author, album, title, description. A later block overwrites
// only the texts it has. A null list copies nothing.
void CopyOggComments(const VorbisCommentList* list, MediaFileInfo& info);

// For a chained file (more than one block): each block's artist, album,
// title and description over the record, in order, as CopyOggComments.
void OverlayOggComments(const VorbisCommentList* list, TagRecord& record);

}  // namespace quaverly
