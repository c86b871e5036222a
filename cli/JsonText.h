#pragma once
#include <cstdio>
#include <string>

#include "common/Utf8.h"

namespace quaverly::cli {

// JSON string; bytes that are not UTF-8 are taken as Latin-1 so the output
// stays valid whatever a tag holds.
inline std::string JsonString(const std::string& text) {
  const bool utf8 = IsValidUtf8(text);
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    char escape[8];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && !utf8)) {
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

}  // namespace quaverly::cli
