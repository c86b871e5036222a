// The rip job's proof of its tracks: the AccurateRip check, test and copy,
// and the rip log beside the tracks.
#include <algorithm>
#include <vector>

#include "common/FileWrite.h"
#include "common/Text.h"
#include "rip/RipJob.h"
#include "rip/RipSideFiles.h"
#include "rip/TrackChecksums.h"

namespace quaverly::rip {

namespace {

std::string LogDate() { return LocalTimeText("%Y-%m-%d %H:%M:%S %z"); }

}  // namespace

TrackRecord RipJob::NewRecord(const RipTask& task) const {
  const RipLogHeader& about = settings_.logHeader;
  TrackRecord record;
  record.trackNumber = task.trackNumber;
  record.fileName = task.targetPath.filename().string();
  record.firstSector = task.startSector;
  record.lastSector = task.endSector;
  record.secure = about.rippingMode == 1;
  // Mode 1 at level 0 or 1 sets this flag, level 2 and up does not, and outside mode 1 the level
  // is ignored.
  record.unverifiedLevel = record.secure && about.paranoiaLevel < 2;
  record.testAndCopy = settings_.config.TestAndCopy != 0;
  return record;
}

// Needs the copy's CRC and both AccurateRip checksums in the record already, because the lookup
// and JudgePasses are given them. Passes repeat until they agree, count as suspicious, cannot be
// read or the user stops.
void RipJob::ProveTrack(TrackRecord& record, const RipTask& task) {
  if (settings_.accurateRip)
    record.accurateRip = settings_.accurateRip(task.trackNumber, record.accurateRipV1, record.accurateRipV2,
                                              state_.stopSource.get_token());
  // A track the database confirms is proven: no second pass.
  if (record.testAndCopy && ProofOf(record) != ProofKind::kAccurateRip) {
    while (!state_.aborted()) {
      const std::optional<uint32_t> crc = ReadTestPass(task);
      // ReadTestPass also returns nothing after a stop, so the track is marked suspicious only
      // when the rip was not aborted.
      if (!crc) {
        // A pass that cannot be read proves nothing.
        record.suspicious = !state_.aborted();
        break;
      }
      // The CRC joins the list before the verdict, so JudgePasses sees this pass with the earlier
      // ones; any verdict other than agreed or suspicious reads the track again.
      record.testCrcs.push_back(*crc);
      const PassVerdict verdict = JudgePasses(record.copyCrc, record.testCrcs, settings_.config.TestAndCopyRetries);
      if (verdict == PassVerdict::kAgreed) break;
      if (verdict == PassVerdict::kSuspicious) {
        record.suspicious = true;
        break;
      }
    }
  }
  // A stopped track is neither counted as failed nor reported to the dialog.
  if (state_.aborted()) return;
  if (Troubled(record)) failed_ = true;
  dialog_.TrackChecked(record);
}

std::optional<uint32_t> RipJob::ReadTestPass(const RipTask& task) {
  SetMode(RipMode::kExtracting);
  int32_t bufferBytes = 0;
  // A size of zero or less must not reach the cast below, where a negative number would become a
  // huge allocation.
  if (!extractor_.Open(task.startSector, task.endSector, bufferBytes) || bufferBytes <= 0) return std::nullopt;
  TrackChecksums sums = TrackChecksums::OfSectors(task.startSector, task.endSector, false, false);
  std::vector<uint8_t> buffer(static_cast<std::size_t>(bufferBytes));
  bool read = true;
  while (!state_.aborted()) {
    const cd::Chunk chunk = extractor_.RipChunk(buffer, state_.stopSource.get_token());
    if (chunk.outcome == cd::ChunkOutcome::kDone) break;
    if (chunk.outcome == cd::ChunkOutcome::kFailed) {
      read = false;
      break;
    }
    state_.percent = extractor_.Percent();
    state_.jitterPosition = extractor_.JitterPosition();
    if (chunk.bytes > 0) sums.Update({buffer.data(), static_cast<std::size_t>(chunk.bytes)});
  }
  extractor_.Close();
  SetMode(RipMode::kIdle);
  // A CRC over part of the track would look like a mismatch, so a stopped or failed pass returns
  // nothing.
  if (!read || state_.aborted()) return std::nullopt;
  return sums.crc32();
}

void RipJob::WriteRipLog() {
  // A rip that wrote no track keeps the log of the rip that did.
  const bool anyRipped =
      std::any_of(records_.begin(), records_.end(), [](const TrackRecord& r) { return r.ripped; });
  // The empty check also guards tasks_.front() below.
  if (tasks_.empty() || !anyRipped) return;
  const auto& config = settings_.config;
  const std::filesystem::path path = SideFilePath(tasks_.front(), config, ".log");
  const std::string text =
      FormatRipLog(settings_.logHeader, config.TestAndCopy != 0, config.TestAndCopyRetries, records_, LogDate());
  if (Result written = ReplaceFileContents(path, text); !written) {
    Message(written.text());
    failed_ = true;
    return;
  }
  // Set only after a successful write, so a failed one leaves the earlier value.
  ripLogPath_ = path;
}

}  // namespace quaverly::rip
