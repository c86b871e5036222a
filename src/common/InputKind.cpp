/*
 * Judges a path by its last letters without opening the file. IsListedMedia asks ClassifyInput
 * first and looks up the text after the last dot in the engine's list only when that finds none of
 * its four kinds.
 */
#include "common/InputKind.h"

#include "common/Text.h"

namespace quaverly {

InputKind ClassifyInput(const std::string& path) {
  if (path.size() <= 4) return kInputOther;
  const std::string tail = AsciiLower(std::string_view(path).substr(path.size() - 3));
  if (tail == "wav") return kInputWav;
  if (tail == "wma") return kInputWma;
  if (tail == "mp3") return kInputMp3;
  if (tail == "ogg") return kInputOgg;
  return kInputOther;
}

bool IsListedMedia(const std::string& path) {
  if (ClassifyInput(path) != kInputOther) return true;
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a folder: "/a.b/song" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  const std::string ext = AsciiLower(std::string_view(path).substr(dot + 1));
  for (const char* known : kEngineExtensions)
    if (ext == known) return true;
  return false;
}

}  // namespace quaverly
