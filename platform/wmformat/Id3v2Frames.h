// ID3v2 frame edits shared by the metadata editor and the tag mapping.
#pragma once
#include <string>

#include <taglib/id3v2tag.h>

namespace quaverly::wm {

// Replaces every `id` frame by one UTF-16 text frame; an empty text removes.
void SetId3TextFrame(TagLib::ID3v2::Tag& tag, const char* id, const std::string& utf8);

// Replaces the plain comment (the one without a description); comments
// with a description belong to other programs and are kept.
void SetId3PlainComment(TagLib::ID3v2::Tag& tag, const std::string& utf8);

}  // namespace quaverly::wm
