// Tags carried from a source to its converted target. Transfer never fails
// a conversion: problems only write a line to the standard output.
//
//   WMA or MP3 -> MP3 or WMA   CopyAttributes after the target is complete
//   WMA or MP3 -> Ogg          OggTagsFrom: the source's record into the
//                              encoder's tag record
//   Ogg -> MP3                 the decoder's comments (CopyOggComments) into
//                              a record, WriteMediaFileInfo on the target
//   anything else              nothing
#pragma once
#include <string>

#include "tags/MediaFileInfo.h"
#include "tags/OggComments.h"
#include "vorbis_api.h"

namespace quaverly {

// The eight carried attributes ("Title", "Author", "Description",
// "WM/AlbumTitle", "WM/Track", "WM/TrackNumber", "WM/Year", "WM/Genre"),
// each copied with the type and value the source gives; missing ones are
// skipped.
void CopyAttributes(const std::string& source, const std::string& target);

// Writes title, album, author, year, description, track and genre of the
// record into the target (empty texts remove the tag). Sets the record's
// protected flag from the target and leaves a protected target alone.
void WriteMediaFileInfo(const std::string& target, MediaFileInfo& info);

// The encoder's tag record pointing at the record's author, album, title
// and description; no texts when the record is protected content. The
// record must outlive the encoder's open call.
VorbisTagRecord OggTagsFrom(const MediaFileInfo& info);

}  // namespace quaverly
