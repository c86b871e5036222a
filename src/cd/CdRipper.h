#pragma once
#include <cstdint>
#include <span>
#include <stop_token>

#include "cd/TrackExtraction.h"

namespace quaverly::cd {

// The flat interface of track extraction over the installed CD layer (see
// CdLayer.h); cd::Drive is the handle the program uses. Calling order:
// CR_OpenRipper, CR_RipChunk until it returns kDone (or kFailed, or the
// caller stops), CR_CloseRipper. One extraction at a time.

// Prepares the active drive's extraction of sectors startSector..endSector
// (inclusive) in the drive's nRippingMode; *bufferSize is the chunk buffer
// size the caller must pass. 0 ok; 1 without instance, with an invalid
// mode or unusable settings.
int CR_OpenRipper(int32_t* bufferSize, int32_t startSector, int32_t endSector);
// One chunk into `buffer`; *byteCount is the number of bytes delivered.
// The paranoia engine watches `stop`; block reads return after every read.
ChunkOutcome CR_RipChunk(std::span<uint8_t> buffer, int32_t* byteCount, std::stop_token stop = {});
int CR_CloseRipper();

int CR_GetPeakLevel();           // 0..32768
int CR_GetProgressPercent();     // 0..99; the chunk that returns kDone marks completion
int CR_GetJitterErrorCount();
int CR_GetJitterOffset();        // position of the last match in the search window, percent
// The sectors of the last chunk: [*from, *to).
void CR_GetReadPosition(int32_t* from, int32_t* to);

}  // namespace quaverly::cd
