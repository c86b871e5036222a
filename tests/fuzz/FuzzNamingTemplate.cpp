// The rip tasks' naming: a track title split into artist and title, then the
// template expanded with the values. Whatever the template and the values,
// the target must stay below the output folder.
//
// Input lines: template, replacement codes, artist, album, track title,
// year, genre, album artist, then "<track> <count> <separator>".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/Utf8.h"
#include "rip/NameTemplate.h"

namespace {

[[noreturn]] void Violation(const char* what, const std::string& target) {
  std::fprintf(stderr, "naming invariant broken: %s in \"%s\"\n", what, target.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quaverly;
  using namespace quaverly::rip;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at <= input.size() && lines.size() < 9;) {
    const std::size_t end = std::min(input.find('\n', at), input.size());
    lines.push_back(input.substr(at, end - at));
    at = end + 1;
  }
  lines.resize(9);
  const std::string_view nameTemplate = lines[0], codes = lines[1];

  NameValues values;
  values.artist = lines[2];
  values.album = lines[3];
  values.title = lines[4];
  values.year = lines[5];
  values.genre = lines[6];
  values.albumArtist = lines[7];
  char separator = 0;
  std::sscanf(std::string(lines[8]).c_str(), "%d %d %c", &values.trackNumber, &values.trackCount, &separator);
  values.discId = static_cast<uint32_t>(size * 2654435761u);
  values.volumeId = ~values.discId;
  if (separator) SplitTrackName(lines[4], separator, values.artist, values.title);

  bool utf8 = IsValidUtf8(nameTemplate);
  for (const std::string* v : {&values.artist, &values.album, &values.title, &values.year, &values.genre,
                               &values.albumArtist})
    utf8 = utf8 && IsValidUtf8(*v);

  for (const std::string_view extension : {"mp3", "wav"}) {
    const ExpandedName name = ExpandNameTemplate(nameTemplate, values, codes);
    // The target as the rip task builds it below its output folder.
    const std::string target = name.folder + FitFileName(name.name, extension) + "." + std::string(extension);
    if (target.front() == '/') Violation("absolute path", target);
    for (std::size_t at = 0; at < target.size();) {
      const std::size_t end = std::min(target.find('/', at), target.size());
      const std::string_view part = std::string_view(target).substr(at, end - at);
      if (part.empty()) Violation("empty part", target);
      if (part == "." || part == "..") Violation("dot part", target);
      if (part.size() > kMaxNameBytes) Violation("part longer than 255 bytes", target);
      at = end + 1;
    }
    if (utf8 && !IsValidUtf8(target)) Violation("invalid UTF-8", target);
  }
  return 0;
}
