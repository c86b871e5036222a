/*
 * Checks, by tables of cases, two decisions about a ripped track: whether its read passes settle
 * the checksum, and how the finished record is worded and judged. The second table starts from one
 * plain record and changes just the fields a case is about. Status text and trouble flag are
 * checked together, because an unproven track need not be a failed one.
 */
#include <gtest/gtest.h>

#include "rip/TrackProof.h"

namespace quaverly::rip {
namespace {

TEST(TrackProof, PassesAgreeWithTheCopyOrLeaveItInDoubt) {
  constexpr uint32_t kCopy = 0xC0;
  const struct {
    std::vector<uint32_t> tests;
    // The first test pass is no retry: two passes have used one, so {1, 2} is given up at a limit
    // of 1 but read again at 2, and a limit of 0 gives up after the first mismatch.
    int retries;
    PassVerdict expected;
  } cases[] = {
      {{kCopy}, 5, PassVerdict::kAgreed},
      {{1}, 5, PassVerdict::kReadAgain},
      {{1, 2, kCopy}, 5, PassVerdict::kAgreed},
      {{1, 1}, 5, PassVerdict::kSuspicious},  // two agree, the copy does not
      {{1, 2}, 1, PassVerdict::kSuspicious},  // retries used up
      {{1, 2}, 2, PassVerdict::kReadAgain},
      {{1}, 0, PassVerdict::kSuspicious},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JudgePasses(kCopy, c.tests, c.retries), c.expected) << c.tests.size() << " tests, " << c.retries;
}

TrackRecord Ripped() {
  TrackRecord r;
  r.trackNumber = 3;
  r.ripped = true;
  // The test CRCs in the cases below prove the track by equalling this value.
  r.copyCrc = 0xAB;
  return r;
}

TEST(TrackProof, StatusSaysWhatProvesTheTrackAndWhetherTheRunFails) {
  const AccurateRipCheck accurate{AccurateRipCheck::kAccurate, "accurate (confidence 12 of 20, v1)"};
  const AccurateRipCheck mismatch{AccurateRipCheck::kNotAccurate, "not accurate (database: 00000001)"};
  const AccurateRipCheck absent{AccurateRipCheck::kNotInDatabase, "not in database"};
  // Works on a fresh record per case, so no change leaks into the next one.
  const auto with = [](auto change) {
    TrackRecord r = Ripped();
    change(r);
    return r;
  };
  const struct {
    const char* what;
    TrackRecord record;
    std::string status;
    bool troubled;
  } cases[] = {
      {"nothing known", Ripped(), "ripped, not proven", false},
      {"accurate", with([&](TrackRecord& r) { r.accurateRip = accurate; }), "proven by AccurateRip", false},
      {"skip proven by the database",
       with([&](TrackRecord& r) {
         r.secure = true;
         // Error ranges are half-open: {312, 313} is sector 312 alone, and {320, 322} prints as
         // 320-321.
         r.errors = {{312, 313}};
         r.accurateRip = accurate;
       }),
       "skip at sector 312, track verified by AccurateRip", false},
      {"skip, no proof",
       with([](TrackRecord& r) {
         // Nothing outweighs the skips here, so the run fails, whereas a track without errors that
         // is merely unproven does not.
         r.secure = true;
         r.errors = {{312, 313}, {320, 322}};
       }),
       "skips at sectors 312, 320-321, not proven", true},
      {"jitter error proven by test and copy",
       with([](TrackRecord& r) {
         // With secure left false the same kind of range is worded as an uncorrected error, not a
         // skip.
         r.errors = {{86, 112}};
         r.testAndCopy = true;
         r.testCrcs = {0xAB};
       }),
       "uncorrected error in sectors 86-111, track verified by test and copy", false},
      {"suspicious",
       with([](TrackRecord& r) {
         r.testAndCopy = true;
         // The two passes agree with each other but not with the copy, whose CRC is printed first.
         r.testCrcs = {1, 1};
         r.suspicious = true;
       }),
       "suspicious (passes disagree: CRC32 000000AB, 00000001, 00000001)", true},
      {"not accurate", with([&](TrackRecord& r) { r.accurateRip = mismatch; }), "not accurate", true},
      {"not in the database, level 1",
       with([&](TrackRecord& r) {
         // Being absent from the database is no mismatch, so this does not count as trouble.
         r.accurateRip = absent;
         r.secure = r.unverifiedLevel = true;
       }),
       "unverified", false},
      {"level 1 proven by test and copy",
       with([](TrackRecord& r) {
         // A matching test pass takes precedence over unverifiedLevel in the text.
         r.secure = r.unverifiedLevel = r.testAndCopy = true;
         r.testCrcs = {0xAB};
       }),
       "proven by test and copy", false},
      {"failed", with([](TrackRecord& r) { r.ripped = false; }), "not ripped", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StatusText(c.record), c.status) << c.what;
    EXPECT_EQ(Troubled(c.record), c.troubled) << c.what;
  }
}

}  // namespace
}  // namespace quaverly::rip
