/*
 * Small text helpers that work on bytes and use no locale for case or digits. The case comparisons
 * go through AsciiLower, and LeadingIntOrZero narrows what LeadingInteger parsed. Format and
 * LocalTimeText return the C library's formatting as a std::string.
 */
#include "common/Text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <limits>

namespace quaverly {

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  return out;
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && AsciiLower(a) == AsciiLower(b);
}

bool StartsWithIgnoreAsciiCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoreAsciiCase(text.substr(0, prefix.size()), prefix);
}

std::string_view TrimBlanks(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<long long> LeadingInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  // A sign alone, such as "-", or a text like "abc" ends here, so that nullopt stays distinct from
  // a real 0.
  if (i == text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
  constexpr long long kMax = std::numeric_limits<long long>::max();
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    // The test comes before the multiplication because signed overflow is undefined. Once value
    // reaches kMax by clamping it stays there while the loop runs over the remaining digits.
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  // -kMax rather than the minimum: the clamp keeps the two sides alike.
  return negative ? -value : value;
}

int LeadingIntOrZero(std::string_view text) {
  const long long value = LeadingInteger(text).value_or(0);
  return static_cast<int>(std::clamp<long long>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  // This pass only measures. It uses up args, so the second pass needs the copy in again.
  const int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (size > 0) {
    // One byte more for the NUL that vsnprintf writes; the second resize drops it, so "abc" goes
    // from 4 bytes to 3.
    text.resize(static_cast<std::size_t>(size) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<std::size_t>(size));
  }
  va_end(again);
  return text;
}

std::string LocalTimeText(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[128];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

}  // namespace quaverly
