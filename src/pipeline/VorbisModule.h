#pragma once
#include "tags/VorbisModule.h"

namespace quaverly {

class CFileConverter;

// The converter's module, loaded from its program folder if not yet there.
// False when it cannot be loaded; a later routine tries again.
bool LoadVorbisModule(CFileConverter& converter);

}  // namespace quaverly
