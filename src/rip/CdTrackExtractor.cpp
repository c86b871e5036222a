/*
 * Reads one range of sectors at a time through a track reader that exists between a successful
 * Open and Close. The ripping and progress calls forward to that reader and give fixed defaults
 * without one, while tray calls open the drive for themselves.
 */
#include "rip/CdTrackExtractor.h"

namespace quaverly::rip {

ResultOf<cd::Drive> CdTrackExtractor::Drive() {
  ResultOf<cd::Drive> drive = cd::Drive::Open(drive_);
  // Keeps the index that was opened, so later calls stay with that drive.
  if (drive) drive_ = drive->index();
  return drive;
}

Result CdTrackExtractor::Open(int32_t firstSector, int32_t lastSector, int32_t& bufferBytes) {
  // Dropped first: after a failed Open, RipChunk returns an empty chunk instead of reading the
  // previous track.
  reader_.reset();
  auto drive = Drive();
  if (!drive) return drive.status();
  auto reader = drive->OpenTrack(firstSector, lastSector);
  if (!reader) return reader.status();
  reader_.emplace(std::move(*reader));
  bufferBytes = reader_->chunkBytes();
  return Result::Ok();
}

cd::Chunk CdTrackExtractor::RipChunk(std::span<uint8_t> buffer, std::stop_token stop) {
  return reader_ ? reader_->Next(buffer, std::move(stop)) : cd::Chunk{};
}

void CdTrackExtractor::Close() { reader_.reset(); }

int CdTrackExtractor::Peak() const { return reader_ ? reader_->peak() : 0; }
int CdTrackExtractor::Percent() const { return reader_ ? reader_->percent() : 0; }
int CdTrackExtractor::JitterErrors() const { return reader_ ? reader_->jitterErrors() : 0; }
int CdTrackExtractor::JitterPosition() const { return reader_ ? reader_->jitterPosition() : 50; }

void CdTrackExtractor::LockTray(bool lock) {
  if (auto drive = Drive()) drive->LockTray(lock);
}

Result CdTrackExtractor::Eject() {
  auto drive = Drive();
  if (!drive) return Result::Error("No CD drive to eject");
  return drive->Eject();
}

}  // namespace quaverly::rip
