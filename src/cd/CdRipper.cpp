#include "cd/CdRipper.h"

#include <algorithm>

#include "cd/CDExtract.h"
#include "cd/CdLayer.h"
#include "common/DebugLog.h"

namespace quaverly::cd {

int CR_OpenRipper(int32_t* bufferSize, int32_t startSector, int32_t endSector) {
  DebugLogWrite("Entering CR_OpenRipper");
  CCDExtract* x = CR_Instance();
  int result = 1;
  if (x && x->DriveCount() > 0 && bufferSize) {
    const DriveParams& d = x->Active();
    Result setup = Result::Error("invalid nRippingMode");
    if (d.nRippingMode == 0) setup = x->SetupTrackExtract(startSector, endSector + 1);
    if (d.nRippingMode == 1) setup = x->SetupTrackExtractParanoia(startSector, endSector + 1);
    if (setup.ok()) {
      *bufferSize = d.nNumReadSectors * kSectorBytes;
      result = 0;
    }
  }
  DebugLogWrite("Leaving CR_OpenRipper");
  return result;
}

int CR_RipChunk(std::span<uint8_t> buffer, int32_t* byteCount, const std::atomic<bool>* abortFlag) {
  DebugLogWrite("Entering CR_RipChunk");
  if (byteCount) *byteCount = 0;
  CCDExtract* x = CR_Instance();
  int result = 1;
  if (x && x->ripMode() == 0) result = x->RipChunk(buffer, byteCount);
  if (x && x->ripMode() == 1) result = x->RipChunkParanoia(buffer, byteCount, abortFlag);
  DebugLogf("Leaving CR_RipChunk with return %d", result);
  return result;
}

int CR_CloseRipper() {
  DebugLogWrite("Entering CR_CloseRipper");
  if (CCDExtract* x = CR_Instance()) x->EndTrackExtract();
  DebugLogWrite("Leaving CR_CloseRipper");
  return 0;
}

int CR_GetPeakLevel() { return CR_Instance() ? CR_Instance()->peak() : 0; }

int CR_GetProgressPercent() { return CR_Instance() ? std::min(CR_Instance()->percent(), 99) : 0; }

int CR_GetJitterErrorCount() { return CR_Instance() ? CR_Instance()->jitterErrorCount() : 0; }

int CR_GetJitterOffset() { return CR_Instance() ? CR_Instance()->jitterPosition() : 50; }

void CR_GetReadPosition(int32_t* from, int32_t* to) {
  int32_t f = 0, t = 0;
  if (CCDExtract* x = CR_Instance()) x->ReadPosition(f, t);
  if (from) *from = f;
  if (to) *to = t;
}

}  // namespace quaverly::cd
