// The CD-Text a drive reads from the lead-in, made from a disc image's
// TITLE and PERFORMER lines.
#pragma once
#include <cstdint>
#include <vector>

namespace quaverly::vdrive {

class DiscImage;

// The answer of READ TOC format 5: a 4-byte header, then 18-byte packs
// (titles, performers, one size-information pack) in ISO-8859-1, each with
// its inverted CRC-16. Just the header when the image has no texts.
std::vector<uint8_t> CdTextAnswer(const DiscImage& image);

}  // namespace quaverly::vdrive
