#pragma once
#include <string>
#include <string_view>

namespace quaverly {

// Longest prefix of `text` that fits in `maxBytes` bytes without cutting a
// UTF-8 sequence in half.
std::string_view Utf8Prefix(std::string_view text, std::size_t maxBytes);

// Longest suffix of `text` of at most `maxBytes` bytes that starts on a
// character boundary.
std::string_view Utf8Suffix(std::string_view text, std::size_t maxBytes);

bool IsValidUtf8(std::string_view text);

// Latin-1 bytes (the text of CDDB protocol level 5, the last resort for
// legacy tag text) as UTF-8.
std::string Latin1ToUtf8(std::string_view bytes);

// Copies `text` into a fixed byte field of `size` bytes, NUL-terminated and
// cut on a character boundary.
void CopyToField(char* field, std::size_t size, std::string_view text);

}  // namespace quaverly
