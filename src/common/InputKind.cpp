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

}  // namespace quaverly
