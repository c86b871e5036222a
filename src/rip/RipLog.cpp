/*
 * Builds the rip log as one string from top to bottom: drive and settings, table of contents, the
 * layout if it was read, disc ids, then a block per track. The closing summary names the tracks
 * whose ProofOf is kNone, and SealText gets the finished text last. Nothing here reads the disc or
 * writes a file; missing values appear as words or signs such as "unknown", "not set", "?" and
 * "-".
 */
#include "rip/RipLog.h"

#include "cd/CDInfo.h"
#include "common/Text.h"
#include "rip/LogSeal.h"

namespace quaverly::rip {

namespace {

constexpr const char* kAllProven = "所有音轨均准确抓取";
constexpr const char* kNotProven = "未证实的音轨: ";

std::string ModeText(const RipLogHeader& h) {
  // Level 1 in mode 1 gives "secure (paranoia level 1, does not verify)"; from level 2 the remark
  // is left out.
  if (h.rippingMode != 1) return "jitter correction (block reads)";
  const bool verifies = h.paranoiaLevel >= 2;
  return Format("secure (paranoia level %d%s)", h.paranoiaLevel, verifies ? "" : ", does not verify");
}

}  // namespace

// Tracks 1 and 3 without proof give "未证实的音轨: 1, 3"; the all-proven text appears when no track was
// collected.
std::string ProofSummary(const std::vector<TrackRecord>& tracks) {
  std::string unproven;
  for (const TrackRecord& t : tracks)
    if (ProofOf(t) == ProofKind::kNone) unproven += (unproven.empty() ? "" : ", ") + std::to_string(t.trackNumber);
  return unproven.empty() ? kAllProven : kNotProven + unproven;
}

std::string FormatRipLog(const RipLogHeader& h, bool testAndCopy, int retries, const std::vector<TrackRecord>& tracks,
                         std::string_view date) {
  std::string log;
  log += "Quaverly " QUAVERLY_VERSION " rip log\n";
  log += "Date: " + std::string(date) + "\n\n";
  log += "Drive: " + (h.drive.empty() ? std::string("unknown") : h.drive) + "\n";
  // %+d keeps the sign even for positive offsets: 6 is shown as +6.
  log += h.readOffsetSource.empty() ? Format("Read offset: %+d samples (not set)\n", h.readOffset)
                                    : Format("Read offset: %+d samples (%s)\n", h.readOffset, h.readOffsetSource.c_str());
  log += "Mode: " + ModeText(h) + "\n";
  log += testAndCopy ? Format("Test and copy: on (up to %d retries)\n", retries) : std::string("Test and copy: off\n");
  log += "\nTOC\n";
  log += "  track  kind    start  length  (m:ss.ff)\n";
  for (const auto& e : h.toc)
    log += Format("  %5d  %-5s  %7d  %6d  %s\n", e.track, e.audio ? "audio" : "data", e.start, e.length,
                  cd::SectorsText(e.length).c_str());
  if (h.layoutRead) {
    log += "\nLayout (Q sub-channel)\n";
    log += "  track  pregap  isrc          pre-emphasis\n";
    // to_string's temporary lives to the end of the whole statement, so its c_str() is still valid
    // inside Format.
    for (const auto& e : h.toc)
      log += Format("  %5d  %6s  %-12s  %s\n", e.track, e.pregap ? std::to_string(*e.pregap).c_str() : "?",
                    e.isrc.empty() ? "-" : e.isrc.c_str(), e.preemphasis ? "yes" : "no");
    log += "MCN: " + (h.mcn.empty() ? std::string("-") : h.mcn) + "\n";
    // The count becomes an inclusive range: 150 sectors give 0-149.
    if (h.hiddenSectors > 0) log += Format("Hidden track: sectors 0-%d, before track 1\n", h.hiddenSectors - 1);
    for (const std::string& note : h.layoutNotes) log += "Note: " + note + "\n";
  }
  log += Format("\nfreedb disc id: %08x\n", h.freedbId);
  log += "AccurateRip disc id: " + (h.accurateRipId.empty() ? std::string("not computed") : h.accurateRipId) + "\n";

  for (const TrackRecord& t : tracks) {
    log += Format("\nTrack %d\n", t.trackNumber);
    log += "  File: " + t.fileName + "\n";
    log += Format("  Sectors: %d-%d\n", t.firstSector, t.lastSector);
    if (t.ripped) {
      // 32767 counts as full scale: a peak of 32767 shows 100.0 %, 16384 shows 50.0 %.
      log += Format("  Peak: %.1f %%\n", t.peak * 100.0 / 32767);
      if (t.testAndCopy) {
        std::string tests;
        for (const uint32_t crc : t.testCrcs) tests += (tests.empty() ? "" : ", ") + Format("%08X", crc);
        log += "  Test CRC32: " + (tests.empty() ? std::string("not read (proven by AccurateRip)") : tests) + "\n";
      }
      log += Format("  Copy CRC32: %08X\n", t.copyCrc);
      log += Format("  AccurateRip v1: %08X, v2: %08X\n", t.accurateRipV1, t.accurateRipV2);
      log += "  AccurateRip: " + (t.accurateRip ? t.accurateRip->text : std::string("not looked up")) + "\n";
      const std::string errors = ErrorText(t);
      log += "  Errors: " + (errors.empty() ? std::string("none") : errors) + "\n";
    }
    log += "  Status: " + StatusText(t) + "\n";
  }
  log += "\n" + ProofSummary(tracks) + "\n\n";
  // The seal comes last; text appended afterwards would stand outside it.
  return SealText(std::move(log));
}

}  // namespace quaverly::rip
