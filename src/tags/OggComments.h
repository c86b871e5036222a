#pragma once
#include "tags/MediaFileInfo.h"
#include "vorbis_api.h"

namespace quaverly {

// Copies the texts of each comment block, in order, into the record:
// artist → author, album, title, description. A later block overwrites
// only the texts it has. A null list copies nothing.
void CopyOggComments(const VorbisCommentList* list, MediaFileInfo& info);

}  // namespace quaverly
