// The last line of a rip log, "SHA-256: <64 lower-case hex digits>", over
// every byte before it. Anyone can recompute it, so it reveals accidental
// changes only, not deliberate ones.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace quaverly::rip {

// SHA-256 of `bytes` as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);

// `text` (ending in a line feed, or given one) followed by its SHA-256 line.
std::string SealText(std::string text);

enum class SealCheck {
  kIntact = 0,   // the last line is the SHA-256 of every byte before it
  kChanged = 1,  // there is a SHA-256 line, but the bytes no longer match it
  kNoSeal = 2,   // no SHA-256 line, or the file cannot be read
};

SealCheck CheckSeal(std::string_view text);
SealCheck CheckSealedFile(const std::filesystem::path& file);

}  // namespace quaverly::rip
