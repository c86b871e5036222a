#pragma once
#include <memory>

#include <taglib/id3v2tag.h>
#include <taglib/tbytevector.h>

namespace quaverly {

// An ID3v2.3/2.4 tag (`tag` starts with its 10-byte header) read frame by
// frame, skipping frames that do not parse (a zero size, flags the frame
// cannot hold) instead of giving up on the whole tag, as TagLib does at the
// first bad frame. Null when `tag` is not such a tag.
std::unique_ptr<TagLib::ID3v2::Tag> ReadId3v2Leniently(const TagLib::ByteVector& tag);

}  // namespace quaverly
