// One mapping of the tags every supported format holds (the table is in
// TagMapping.cpp), read and written through TagLib: MP3 (ID3v2, ID3v1 as
// fallback), WAV (`id3 ` chunk and LIST INFO), AIFF, FLAC, Ogg Vorbis,
// Opus and Ogg FLAC, WMA/ASF, MP4/M4A and the APE-tagged formats.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/Result.h"
#include "tags/TagRecord.h"

namespace quaverly {

// Every mapped field the file holds. An error when the file is not of a
// kind that holds tags or cannot be read.
ResultOf<TagRecord> ReadTagRecord(const std::string& path);

// Sets the fields the record holds and leaves the others (and everything
// the mapping does not know) as they are. MP3 files are written as
// ID3v2.3, with an ID3v1 copy only when the file had one.
Result WriteTagRecord(const std::string& path, const TagRecord& record);

// The source's tags onto the target, in the target's own terms. A source
// without tags changes nothing.
Result CarryTags(const std::string& source, const std::string& target);

// Whether `path` is a regular file of a kind the mapping reads and writes
// (by its extension; Ogg files by their first packet).
bool CanHoldTags(const std::string& path);

// Whether the file (named .ogg, .oga or .opus) is an Ogg stream of Vorbis.
bool HoldsOggVorbis(const std::string& path);

// "image/jpeg", "image/png" or "image/gif" by the image's first bytes;
// empty for anything else.
std::string ImageMimeType(const std::vector<uint8_t>& data);

}  // namespace quaverly
