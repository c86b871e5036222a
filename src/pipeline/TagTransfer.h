// Tags carried from a source to its converted target. Transfer never fails
// a conversion: a problem becomes a warning line in the job's log.
//
//   WMA or MP3 -> MP3 or WMA   CopyAttributes after the target is complete
//   WMA or MP3 -> Ogg          OggTagsFrom: the source's record into the
//                              encoder's tag record
//   Ogg -> MP3                 the decoder's comments (CopyOggComments) into
//                              a record, WriteMediaFileInfo on the target
//   anything else              nothing
#pragma once
#include <string>

#include "common/LogSink.h"
#include "common/Result.h"
#include "tags/MediaFileInfo.h"
#include "tags/OggComments.h"
#include "vorbis_api.h"

namespace quaverly {

// The eight carried attributes ("Title", "Author", "Description",
// "WM/AlbumTitle", "WM/Track", "WM/TrackNumber", "WM/Year", "WM/Genre"),
// each copied with the type and value the source gives; missing ones are
// skipped. The error says what did not reach the target.
Result CopyAttributes(const std::string& source, const std::string& target);

// Writes title, album, author, year, description, track and genre of the
// record into the target (empty texts remove the tag). Sets the record's
// protected flag from the target and leaves a protected target alone.
Result WriteMediaFileInfo(const std::string& target, MediaFileInfo& info);

// A failed transfer's text as a line of the standard output (the job's log).
void TransferTags(const Result& transfer, ILogSink& log);

// The encoder's tag record pointing at the record's author, album, title
// and description; no texts when the record is protected content. The
// record must outlive the encoder's open call.
VorbisTagRecord OggTagsFrom(const MediaFileInfo& info);

}  // namespace quaverly
