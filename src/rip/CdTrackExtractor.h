#pragma once
#include "rip/TrackExtractor.h"

namespace quaverly::rip {

// The active drive of the CD layer through its CR_ functions.
class CdTrackExtractor : public ITrackExtractor {
 public:
  int Open(int32_t firstSector, int32_t lastSector, int32_t& bufferBytes) override;
  int RipChunk(uint8_t* buffer, int32_t& bytes, std::atomic<bool>& abort) override;
  void Close() override;
  int Peak() const override;
  int Percent() const override;
  int JitterErrors() const override;
  int JitterPosition() const override;
  void ReadPosition(int32_t& from, int32_t& to) const override;
  void LockTray(bool lock) override;
  // START STOP UNIT with LoEj: the tray opens (or the disc is ejected).
  Result Eject() override;

 private:
  int32_t bufferBytes_ = 0;
};

}  // namespace quaverly::rip
