#pragma once
#include <charconv>
#include <climits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quaverly::cli {

// A whole decimal number that is the entire text (an optional '-', digits,
// nothing else) and lies within [low, high]; nullopt for anything else.
inline std::optional<int> WholeNumber(std::string_view text, int low = INT_MIN, int high = INT_MAX) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < low || value > high) return std::nullopt;
  return value;
}

// True when any argument asks for the help text: it wins over every other
// argument, so a command line being put together can always be checked.
inline bool AsksForHelp(const std::vector<std::string>& args) {
  for (const std::string& arg : args)
    if (arg == "--help" || arg == "-h") return true;
  return false;
}

}  // namespace quaverly::cli
