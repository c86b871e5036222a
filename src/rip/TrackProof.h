// What is known of a ripped track's data: the checksums of its passes, the
// AccurateRip database's word, the sectors the drive could not read right,
// and from these whether the track is proven.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "cd/TrackExtraction.h"

namespace quaverly::rip {

// The AccurateRip database's word on one track, as the rip job needs it.
struct AccurateRipCheck {
  enum Kind { kAccurate, kNotAccurate, kNotInDatabase, kCouldNotCheck };
  Kind kind = kCouldNotCheck;
  std::string text;  // "accurate (confidence 12 of 20, v1)", "not in database", ...
};

// Checks a ripped track by its AccurateRip v1 and v2 sums; called on the
// rip's thread (a lookup may run on the first call, ended by `stop`).
// Empty: lookups are off.
using AccurateRipChecker =
    std::function<AccurateRipCheck(int trackNumber, uint32_t v1, uint32_t v2, std::stop_token stop)>;

enum class ProofKind { kNone, kAccurateRip, kTestAndCopy };

struct TrackRecord {
  int trackNumber = 0;
  std::string fileName;
  int32_t firstSector = 0;
  int32_t lastSector = 0;  // inclusive
  int peak = 0;
  bool ripped = false;     // the target holds this rip's data
  std::string notRipped;   // why not, when not
  uint32_t copyCrc = 0;    // CRC32 of the pass that went into the target
  std::vector<uint32_t> testCrcs;  // CRC32 of each further pass, in order
  bool testAndCopy = false;
  bool suspicious = false;  // no further pass agreed with the copy
  uint32_t accurateRipV1 = 0;
  uint32_t accurateRipV2 = 0;
  std::optional<AccurateRipCheck> accurateRip;  // absent: not looked up
  std::vector<cd::SectorRange> errors;          // sectors read with an uncorrected error or a skip
  bool secure = false;          // read through the paranoia engine
  bool unverifiedLevel = false;  // at a paranoia level that does not verify (0, 1)
};

ProofKind ProofOf(const TrackRecord& record);
// The track counts against the rip: not ripped, suspicious, not accurate,
// or with errors nothing proved harmless.
bool Troubled(const TrackRecord& record);
// "proven by AccurateRip", "skip at sector 312, track verified by AccurateRip",
// "suspicious", "unverified", ...
std::string StatusText(const TrackRecord& record);
// "skip at sector 312", "uncorrected error in sectors 260-285"; empty without errors.
std::string ErrorText(const TrackRecord& record);

// After another test pass: the copy is proven when a pass agrees with it;
// it is suspicious when two passes agree with each other but not with it,
// or when `retries` further passes beyond the first test have not agreed.
enum class PassVerdict { kAgreed, kReadAgain, kSuspicious };
PassVerdict JudgePasses(uint32_t copyCrc, const std::vector<uint32_t>& testCrcs, int retries);

}  // namespace quaverly::rip
