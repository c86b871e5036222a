/*
 * Derives a verdict and its wording from a finished TrackRecord, and decides after each test pass
 * whether to read again. ProofOf is the base: Troubled and StatusText ask it whether read errors
 * were outweighed by a proof. Nothing here changes the record.
 */
#include "rip/TrackProof.h"

#include <algorithm>

#include "common/Text.h"

namespace quaverly::rip {

ProofKind ProofOf(const TrackRecord& r) {
  if (!r.ripped) return ProofKind::kNone;
  if (r.accurateRip && r.accurateRip->kind == AccurateRipCheck::kAccurate) return ProofKind::kAccurateRip;
  // Only the latest test pass is compared with the copy.
  if (r.testAndCopy && !r.suspicious && !r.testCrcs.empty() && r.testCrcs.back() == r.copyCrc)
    return ProofKind::kTestAndCopy;
  return ProofKind::kNone;
}

bool Troubled(const TrackRecord& r) {
  if (!r.ripped || r.suspicious) return true;
  // A database mismatch counts even when test and copy agreed.
  if (r.accurateRip && r.accurateRip->kind == AccurateRipCheck::kNotAccurate) return true;
  return !r.errors.empty() && ProofOf(r) == ProofKind::kNone;
}

std::string ErrorText(const TrackRecord& r) {
  if (r.errors.empty()) return {};
  std::string sectors;
  bool severalSectors = r.errors.size() > 1;
  for (const cd::SectorRange& e : r.errors) {
    if (!sectors.empty()) sectors += ", ";
    // The range's end is exclusive: 260 to 286 prints as "260-285". The max makes an empty range
    // name its first sector.
    const int32_t last = std::max(e.from, e.to - 1);
    sectors += last == e.from ? std::to_string(e.from) : std::to_string(e.from) + "-" + std::to_string(last);
    severalSectors = severalSectors || last != e.from;
  }
  // The engine names each sector it skipped; a block read names the chunk the error lies in.
  const std::string where = severalSectors ? "sectors " : "sector ";
  // Skips are plural by sectors, uncorrected errors by ranges, so one range over several sectors
  // reads "uncorrected error in sectors 260-285".
  if (r.secure) return (severalSectors ? "skips at " : "skip at ") + where + sectors;
  return (r.errors.size() > 1 ? "uncorrected errors in " : "uncorrected error in ") + where + sectors;
}

std::string StatusText(const TrackRecord& r) {
  if (!r.ripped) return r.notRipped.empty() ? "not ripped" : "not ripped (" + r.notRipped + ")";
  // The order of the returns sets which finding wins; here all CRCs are listed, the copy's first.
  if (r.suspicious) {
    std::string crcs = Format("%08X", r.copyCrc);
    for (const uint32_t crc : r.testCrcs) crcs += Format(", %08X", crc);
    return "suspicious (passes disagree: CRC32 " + crcs + ")";
  }
  const std::string errors = ErrorText(r);
  const std::string before = errors.empty() ? "" : errors + ", track ";
  switch (ProofOf(r)) {
    case ProofKind::kAccurateRip:
      return before + (errors.empty() ? "proven by AccurateRip" : "verified by AccurateRip");
    case ProofKind::kTestAndCopy:
      return before + (errors.empty() ? "proven by test and copy" : "verified by test and copy");
    case ProofKind::kNone:
      break;
  }
  if (r.accurateRip && r.accurateRip->kind == AccurateRipCheck::kNotAccurate) return "not accurate";
  if (!errors.empty()) return errors + ", not proven";
  if (r.unverifiedLevel) return "unverified";
  return "ripped, not proven";
}

// With 2 retries, tests B, C, D against copy A are suspicious at the third, while B, C, B is so
// through the repeated B. Without tests the answer is to read again.
PassVerdict JudgePasses(uint32_t copyCrc, const std::vector<uint32_t>& tests, int retries) {
  if (!tests.empty() && tests.back() == copyCrc) return PassVerdict::kAgreed;
  for (std::size_t i = 0; i + 1 < tests.size(); ++i)
    if (tests[i] == tests.back()) return PassVerdict::kSuspicious;  // the copy is the odd one out
  // A negative retry count is treated as 0, so the first disagreeing test already ends the
  // reading.
  return static_cast<int>(tests.size()) > std::max(retries, 0) ? PassVerdict::kSuspicious : PassVerdict::kReadAgain;
}

}  // namespace quaverly::rip
