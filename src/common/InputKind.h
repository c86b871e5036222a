#pragma once
#include <string>

namespace quaverly {

enum InputKind : int { kInputWav = 0, kInputWma = 1, kInputMp3 = 2, kInputOgg = 3, kInputOther = 99 };

// Kind of a source from the last three letters of its path (case folded,
// no dot required); paths of four characters or fewer are kind 99.
InputKind ClassifyInput(const std::string& path);

}  // namespace quaverly
