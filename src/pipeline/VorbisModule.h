#pragma once
#include "common/Result.h"
#include "tags/VorbisModule.h"

namespace quaverly {

class CFileConverter;

// The converter's module, loaded from its program folder if not yet there;
// the error says why it cannot be used. A later routine tries again.
Result LoadVorbisModule(CFileConverter& converter);

}  // namespace quaverly
