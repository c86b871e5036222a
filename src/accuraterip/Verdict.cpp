/*
 * Compares a rip's checksums with the database's answer, words the result, and computes the
 * one-sector sum used for finding offsets. CheckTrack goes through all pressings and keeps the
 * matching entry of highest confidence, collecting the database's sums along the way in case none
 * matches. VerdictText relies on the fields CheckTrack fills for each kind.
 */
#include <algorithm>
#include <cstdio>

#include "accuraterip/AccurateRip.h"
#include "common/Bytes.h"

namespace quaverly::accuraterip {

TrackVerdict CheckTrack(const DatabaseAnswer& answer, int trackIndex, uint32_t v1, uint32_t v2) {
  TrackVerdict verdict;
  if (answer.outcome == LookupOutcome::kCouldNotCheck) {
    verdict.reason = answer.reason;
    return verdict;
  }
  verdict.kind = TrackVerdict::kNotInDatabase;
  if (answer.outcome == LookupOutcome::kNotInDatabase || trackIndex < 0) return verdict;
  // Stays false when no pressing has a filled slot for the track; the verdict is then "not in
  // database" rather than a mismatch.
  bool known = false;
  for (const Pressing& pressing : answer.pressings) {
    if (static_cast<std::size_t>(trackIndex) >= pressing.tracks.size()) continue;
    const TrackEntry& e = pressing.tracks[static_cast<std::size_t>(trackIndex)];
    // Empty slots of the database's chunks.
    if (e.crc == 0 && e.confidence == 0) continue;
    known = true;
    // Taken over matching and differing entries alike, so a match of 5 beside another pressing's
    // 20 reads "5 of 20".
    verdict.total = std::max<int>(verdict.total, e.confidence);
    if (std::find(verdict.databaseCrcs.begin(), verdict.databaseCrcs.end(), e.crc) == verdict.databaseCrcs.end())
      verdict.databaseCrcs.push_back(e.crc);
    for (const int version : {1, 2}) {
      if (e.crc != (version == 1 ? v1 : v2)) continue;
      // A later match must be strictly better, so when v1 and v2 are equal, version 1 is reported.
      if (verdict.kind != TrackVerdict::kAccurate || e.confidence > verdict.confidence) {
        verdict.kind = TrackVerdict::kAccurate;
        verdict.confidence = e.confidence;
        verdict.version = version;
      }
    }
  }
  if (!known) return verdict;
  if (verdict.kind == TrackVerdict::kAccurate) {
    verdict.databaseCrcs.clear();
  } else {
    verdict.kind = TrackVerdict::kNotAccurate;
  }
  return verdict;
}

std::string VerdictText(const TrackVerdict& verdict) {
  switch (verdict.kind) {
    case TrackVerdict::kAccurate:
      return "accurate (confidence " + std::to_string(verdict.confidence) + " of " + std::to_string(verdict.total) +
             ", v" + std::to_string(verdict.version) + ")";
    case TrackVerdict::kNotAccurate: {
      std::string text = "not accurate (database:";
      for (std::size_t i = 0; i < verdict.databaseCrcs.size(); ++i) {
        char hex[16];
        // The longest piece, ", 284FC705", takes 10 characters and the terminator.
        std::snprintf(hex, sizeof hex, "%s %08X", i ? "," : "", verdict.databaseCrcs[i]);
        text += hex;
      }
      return text + ")";
    }
    case TrackVerdict::kNotInDatabase:
      return "not in database";
    case TrackVerdict::kCouldNotCheck:
      break;
  }
  return "could not be checked (" + verdict.reason + ")";
}

uint32_t SectorCrc(std::span<const uint8_t> sector) {
  uint32_t sum = 0;
  uint32_t multiplier = 1;
  // Bytes beyond the last whole sample, or beyond 588 samples, are left out. Samples 1, 2 and 3
  // give 1 + 4 + 9 = 14; larger sums wrap at 32 bits.
  for (std::size_t i = 0; i + 4 <= sector.size() && multiplier <= 588; i += 4, ++multiplier)
    sum += LoadLe32(&sector[i]) * multiplier;
  return sum;
}

}  // namespace quaverly::accuraterip
