// Tags carried from a source to its converted target. Every route carries
// every field of the one tag mapping (tags/TagMapping.h), written onto the
// complete target before it is renamed into place; same-format copies keep
// theirs. Transfer never fails a conversion: a problem becomes a warning
// line in the job's log. WMA and MP3 sources also hand their texts to the
// Ogg encoder's own tag record (OggTagsFrom).
#pragma once
#include <string>

#include "common/LogSink.h"
#include "common/Result.h"
#include "tags/MediaFileInfo.h"
#include "tags/TagMapping.h"
#include "vorbis_api.h"

namespace quaverly {

// A failed transfer's text as a line of the standard output (the job's log).
void TransferTags(const Result& transfer, ILogSink& log);

// The encoder's tag record pointing at the record's author, album, title
// and description; no texts when the record is protected content. The
// record must outlive the encoder's open call.
VorbisTagRecord OggTagsFrom(const MediaFileInfo& info);

}  // namespace quaverly
