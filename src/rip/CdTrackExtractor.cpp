#include "rip/CdTrackExtractor.h"

#include "cd/AspiTypes.h"
#include "cd/CDExtract.h"
#include "cd/CdLayer.h"
#include "cd/CdRipper.h"

namespace quaverly::rip {

int CdTrackExtractor::Open(int32_t firstSector, int32_t lastSector, int32_t& bufferBytes) {
  const int result = cd::CR_OpenRipper(&bufferBytes_, firstSector, lastSector);
  bufferBytes = bufferBytes_;
  return result;
}

int CdTrackExtractor::RipChunk(uint8_t* buffer, int32_t& bytes, std::atomic<bool>& abort) {
  return cd::CR_RipChunk({buffer, static_cast<std::size_t>(bufferBytes_)}, &bytes, &abort);
}

void CdTrackExtractor::Close() {
  cd::CR_CloseRipper();  // always 0
  bufferBytes_ = 0;
}

int CdTrackExtractor::Peak() const { return cd::CR_GetPeakLevel(); }
int CdTrackExtractor::Percent() const { return cd::CR_GetProgressPercent(); }
int CdTrackExtractor::JitterErrors() const { return cd::CR_GetJitterErrorCount(); }
int CdTrackExtractor::JitterPosition() const { return cd::CR_GetJitterOffset(); }
void CdTrackExtractor::ReadPosition(int32_t& from, int32_t& to) const { cd::CR_GetReadPosition(&from, &to); }
void CdTrackExtractor::LockTray(bool lock) { cd::CR_LockCD(lock); }

Result CdTrackExtractor::Eject() {
  cd::CCDExtract* drive = cd::CR_Instance();
  if (drive == nullptr || drive->DriveCount() == 0) return Result::Error("No CD drive to eject");
  const uint8_t startStopUnit[6] = {0x1B, static_cast<uint8_t>(drive->Active().LUN << 5), 0, 0, 0x02, 0};
  if (drive->IssueCommand(0, startStopUnit, 6) != cd::SS_COMP) return Result::Error("The disc could not be ejected");
  return Result::Ok();
}

}  // namespace quaverly::rip
