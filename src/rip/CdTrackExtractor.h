#pragma once
#include <optional>

#include "cd/Drive.h"
#include "rip/TrackExtractor.h"

namespace quaverly::rip {

// A drive of the CD layer: the given one, or the one active when the
// extractor is first used.
class CdTrackExtractor : public ITrackExtractor {
 public:
  explicit CdTrackExtractor(std::optional<int> drive = std::nullopt) : drive_(drive) {}

  Result Open(int32_t firstSector, int32_t lastSector, int32_t& bufferBytes) override;
  cd::Chunk RipChunk(std::span<uint8_t> buffer, std::stop_token stop) override;
  void Close() override;
  int Peak() const override;
  int Percent() const override;
  int JitterErrors() const override;
  int JitterPosition() const override;
  void LockTray(bool lock) override;
  Result Eject() override;

 private:
  // The drive, opened on first use (on the rip's thread).
  ResultOf<cd::Drive> Drive();

  std::optional<int> drive_;
  std::optional<cd::TrackReader> reader_;
};

}  // namespace quaverly::rip
