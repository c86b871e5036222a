/*
 * Cuts, checks and converts text byte by byte. The two cutting functions use IsContinuation to
 * find where a character starts, and CopyToField builds on Utf8Prefix. Both cuts return views into
 * the caller's text, which must outlive them.
 */
#include "common/Utf8.h"

#include <algorithm>
#include <cstring>

namespace quaverly {
namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::string_view Utf8Prefix(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // text[end] is the first byte left out; if it continues a character, that whole character is
  // dropped. "né" (6E C3 A9) with maxBytes 2 steps from A9 back to C3 and yields "n".
  std::size_t end = maxBytes;
  while (end > 0 && IsContinuation(static_cast<unsigned char>(text[end]))) --end;
  return text.substr(0, end);
}

std::string_view Utf8Suffix(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t start = text.size() - maxBytes;
  while (start < text.size() && IsContinuation(static_cast<unsigned char>(text[start]))) ++start;
  return text.substr(start);
}

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t len = 0;
    char32_t cp = 0;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else return false;
    if (i + len > text.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(text[i + k]);
      if (!IsContinuation(cc)) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Smallest code point allowed for each length. It turns away overlong forms such as C0 80,
    // which decodes to 0 but takes two bytes.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80) {
      out += c;
    } else {
      // Two bytes cover all of 80 to FF: E9 becomes C3 A9.
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

void CopyToField(char* field, std::size_t size, std::string_view text) {
  if (size == 0) return;
  const std::string_view cut = Utf8Prefix(text, size - 1);
  std::memcpy(field, cut.data(), cut.size());
  // cut holds at most size - 1 bytes, so at least one zero follows it.
  std::memset(field + cut.size(), 0, size - cut.size());
}

}  // namespace quaverly
