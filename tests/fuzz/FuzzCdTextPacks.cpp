// A drive's READ TOC format 5 answer (CD-Text packs) read into album and
// track texts.
#include <cstdint>
#include <span>

#include "cd/CdText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const quaverly::cd::CdText text = quaverly::cd::ParseCdTextPacks(std::span<const uint8_t>(data, size));
  (void)text.Empty();
  return 0;
}
