#pragma once
#include <string>

namespace quaverly {

// The first free name of the form base_NNN.ext: a base already ending in
// "_" and three digits continues from that number. A name whose status
// cannot be read counts as free: the no-replace rename that follows is what
// keeps an existing file safe.
std::string MakeUniqueTargetName(const std::string& path);

}  // namespace quaverly
