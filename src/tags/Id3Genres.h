#pragma once
#include <array>
#include <cstddef>

namespace quaverly {

// The ID3v1 genre names with the Winamp extensions, by number (0..147).
inline constexpr std::size_t kId3GenreCount = 148;
extern const std::array<const char*, kId3GenreCount> kId3Genres;

// The name of genre `number`, or null when the list has no such number.
const char* Id3GenreName(int number);

}  // namespace quaverly
