#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace quaverly {

// Byte-wise ASCII case: bytes of UTF-8 sequences are never touched.
std::string AsciiLower(std::string_view text);
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreAsciiCase(std::string_view text, std::string_view prefix);

// `text` without leading and trailing blanks, tabs and line breaks.
std::string_view TrimBlanks(std::string_view text);

// The integer at the start of `text`, read the way atoi reads it: blanks
// and tabs skipped, an optional '+' or '-', then decimal digits up to the
// first other character ("3/12" is 3). Nothing when no digit follows; a
// value beyond the range of long long is clamped to it. Callers that want
// only counts (track numbers, years) treat a negative value as none.
std::optional<long long> LeadingInteger(std::string_view text);
// The same as an int, clamped to its range; 0 when there is none (atoi's answer).
int LeadingIntOrZero(std::string_view text);

// printf into a std::string of any length.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The local time now in strftime `format`.
std::string LocalTimeText(const char* format);

}  // namespace quaverly
