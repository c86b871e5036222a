#pragma once
#include "cd/AspiCD.h"

namespace quaverly::cd {

// The CD layer's one instance: the drive list and transport below it, the
// track extraction on top (added with the extraction itself).
class CCDExtract : public CAspiCD {
 public:
  using CAspiCD::CAspiCD;
};

}  // namespace quaverly::cd
