#pragma once
#include <atomic>
#include <cstdint>
#include <span>

namespace quaverly::cd {

// The flat interface of track extraction over the CD layer's instance (see
// CdLayer.h). Calling order: CR_OpenRipper, CR_RipChunk until it returns 4
// (or 1, or the caller stops), CR_CloseRipper. One extraction at a time.

// Prepares the active drive's extraction of sectors startSector..endSector
// (inclusive) in the drive's nRippingMode; *bufferSize is the chunk buffer
// size the caller must pass. 0 ok; 1 without instance, with an invalid
// mode or unusable settings.
int CR_OpenRipper(int32_t* bufferSize, int32_t startSector, int32_t endSector);
// One chunk into `buffer`: 0 delivered, 3 delivered with an uncorrected
// error (mode 0) or a skip (mode 1), 4 the track is complete, 1 failure.
// *byteCount is the number of bytes delivered. The abort flag is watched in
// mode 1; mode 0 returns after every block read.
int CR_RipChunk(std::span<uint8_t> buffer, int32_t* byteCount, const std::atomic<bool>* abortFlag);
int CR_CloseRipper();

int CR_GetPeakLevel();           // 0..32768
int CR_GetProgressPercent();     // 0..99; the chunk that returns 4 marks completion
int CR_GetJitterErrorCount();
int CR_GetJitterOffset();        // position of the last match in the search window, percent
// The sectors of the last chunk: [*from, *to).
void CR_GetReadPosition(int32_t* from, int32_t* to);

}  // namespace quaverly::cd
