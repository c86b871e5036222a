/*
 * Rips tracks from a virtual drive through the CR_ functions and compares the delivered bytes with
 * the disc image they came from. Start puts a drive with chosen faults behind a fake pass-through,
 * creates the global instance, gives it a fake clock and then changes the active drive's
 * parameters. RipSectors opens the ripper, pulls chunks until it is done or has failed, and closes
 * it. The instance is shared state, so a test that calls Start again ends the previous instance
 * with CR_DeInit first. Results are checked as exact bytes, as one constant shift against the
 * image, or through the read commands the drive recorded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>

#include "CdFixture.h"
#include "cd/AspiCD.h"
#include "cd/CDInfo.h"
#include "cd/CdLayer.h"
#include "cd/CdRipper.h"

namespace quaverly::cd::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
constexpr int kSector = 2352;

// Waits take no time; every look at the clock moves it on by 100 ms.
class FakeClock : public ExtractClock {
 public:
  // A loop that polls for a deadline ends without real time passing: one second is over after ten
  // looks.
  TimePoint Now() override { return now_ += milliseconds(100); }
  void Sleep(milliseconds duration) override {
    sleeps.push_back(duration);
    now_ += duration;
  }
  std::vector<milliseconds> sleeps;

 private:
  TimePoint now_{};
};

// What one pass of RipSectors collected. If the chunk limit is reached, end keeps its initial kOk,
// so a check for kDone also catches a rip that never finishes.
struct Ripped {
  std::vector<uint8_t> data;
  std::vector<ChunkOutcome> codes;                       // of the chunks that delivered
  std::vector<std::pair<int32_t, int32_t>> uncorrected;  // read positions after an uncorrected chunk
  ChunkOutcome end = ChunkOutcome::kOk;                  // kDone, or kFailed
  int errors = 0;
  int peak = 0;
};

using Settings = std::function<void(DriveParams&)>;

vdrive::DriveFaults Jitter(int frames, uint64_t seed) {
  vdrive::DriveFaults f;
  f.jitterFrames = frames;
  f.seed = seed;
  return f;
}
vdrive::DriveFaults Errors(std::set<int32_t> sectors) {
  vdrive::DriveFaults f;
  f.errorSectors = std::move(sectors);
  return f;
}
vdrive::DriveFaults Flaky(std::set<int32_t> sectors, uint64_t seed = 1) {
  vdrive::DriveFaults f;
  f.flakySectors = std::move(sectors);
  f.seed = seed;
  return f;
}

// A disc of pseudo-random audio: a 7-sector track that is not the last, and
// three seconds of digital silence inside track 3. Tracks: 0, 300, 307,
// 1007, 1307; lead-out 1407.
class ExtractTest : public ::testing::Test {
 protected:
  TestCdLayer cdLayer_;

  void SetUp() override {
    layout_.trackSectors = {300, 7, 700, 300, 100};
    layout_.silences = {{3, 200, 225}};
    layout_.seed = 11;
    cue_ = MakeDisc(dir_, layout_);
    // The tests compare against the raw image file, read here byte for byte. Byte 0 of bin_ is the
    // first byte of sector 0, so sector n starts at n * 2352.
    std::ifstream in(dir_.path() / "disc.bin", std::ios::binary);
    bin_.assign(std::istreambuf_iterator<char>(in), {});
  }
  // This also runs after tests that have already called CR_DeInit and after the one that never
  // creates an instance, so a repeated call has to be harmless.
  void TearDown() override { CR_DeInit(); }

  // The faults are in the drive before CR_Init sees it, while the settings are applied last, on
  // top of whatever CR_Init loaded, and so win over it. An ASSERT in here only leaves Start, not
  // the calling test. The clock belongs to the fixture, so its recorded sleeps add up over several
  // calls within one test.
  void Start(vdrive::DriveFaults faults = {}, const Settings& settings = {}) {
    const fs::path ini = dir_.path() / "Brondel.ini";
    quaverly::test::WriteTextFile(ini, "[Debug]\nDebugCDRip=0\n");
    auto sgio = std::make_shared<FakeSgIo>();
    drive_ = MakeDrive(cue_, std::move(faults));
    sgio->drives.push_back(drive_);
    ASSERT_EQ(CR_Init(ini, {sgio}), 0);
    CR_Instance()->SetClock(clock_);
    info_ = std::make_unique<CDInfo>(ini);
    ASSERT_TRUE(info_->ReadToc().ok());
    if (settings) settings(CR_Instance()->Active());
  }

  // The image's bytes from `offset`; silence outside the disc, as the drive reads it.
  std::vector<uint8_t> Image(int64_t offset, std::size_t length) const {
    // Positions before the disc or past its end keep this zero, which is why callers may pass a
    // negative offset or a length that overshoots.
    std::vector<uint8_t> out(length, 0);
    for (std::size_t i = 0; i < length; ++i) {
      const int64_t at = offset + static_cast<int64_t>(i);
      if (at >= 0 && at < static_cast<int64_t>(bin_.size())) out[i] = bin_[static_cast<std::size_t>(at)];
    }
    return out;
  }

  // The shift d (bytes, |d| <= maxShift) with data[from, to) == image from base + from + d.
  std::optional<int64_t> ShiftOf(const std::vector<uint8_t>& data, int64_t base, std::size_t from, std::size_t to,
                                 int64_t maxShift) const {
    // The window begins maxShift bytes before the expected place, so shift s is found at index
    // maxShift + s. With maxShift 800, a shift of -4 compares from index 796 and a shift of 0 from
    // index 800.
    const std::vector<uint8_t> window = Image(base + static_cast<int64_t>(from) - maxShift, to - from + 2 * maxShift);
    // Shifts grow in steps of 4 bytes, one stereo frame of 16-bit samples, and are tried nearest
    // first in both directions. Where several shifts match, as in silence, the smallest one is
    // returned. maxShift should be a multiple of 4, or the outermost shift is not tried.
    for (int64_t d = 0; d <= maxShift; d += 4)
      for (int64_t s : {d, -d})
        if (std::equal(data.begin() + from, data.begin() + to, window.begin() + (maxShift + s))) return s;
    return std::nullopt;
  }

  // Both bounds are inclusive: 0 and 299 deliver 300 sectors. CR_OpenRipper sets the buffer size,
  // and each chunk then reports through n how much of the buffer it filled.
  Ripped RipSectors(int32_t first, int32_t last, std::stop_token stop = {}) {
    Ripped r;
    int32_t size = 0;
    EXPECT_EQ(CR_OpenRipper(&size, first, last), 0);
    std::vector<uint8_t> buffer(static_cast<std::size_t>(size));
    // The limit turns an extraction that makes no progress into a failed check instead of a
    // hanging test.
    for (int chunk = 0; chunk < 100000; ++chunk) {
      int32_t n = -1;
      const ChunkOutcome code = CR_RipChunk(buffer, &n, stop);
      // This is checked after the final call too, so the progress may not show 100 while the
      // ripper is still open.
      EXPECT_LE(CR_GetProgressPercent(), 99);
      if (code == ChunkOutcome::kDone || code == ChunkOutcome::kFailed) {
        r.end = code;
        break;
      }
      r.codes.push_back(code);
      r.data.insert(r.data.end(), buffer.begin(), buffer.begin() + n);
      // The position belongs to the latest chunk, so it has to be fetched before the next
      // CR_RipChunk.
      if (code == ChunkOutcome::kUncorrected) {
        int32_t from = 0, to = 0;
        CR_GetReadPosition(&from, &to);
        r.uncorrected.emplace_back(from, to);
      }
    }
    // The counters are fetched while the ripper is still open, so the tests do not depend on what
    // closing does to them.
    r.errors = CR_GetJitterErrorCount();
    r.peak = CR_GetPeakLevel();
    EXPECT_EQ(CR_CloseRipper(), 0);
    return r;
  }
  // Inside silence any place matches: the audio before and after it each
  // keep one shift of their own.
  void ExpectIntactAroundSilence(const Ripped& r, int jitterFrames) {
    EXPECT_EQ(r.errors, 0);
    ASSERT_EQ(r.data.size(), std::size_t(700) * kSector);
    const int64_t base = int64_t{info_->GetStartSector(3)} * kSector;
    // Each side may be displaced by up to jitterFrames, so twice that many frames are left out
    // where a stretch borders on the silence and at the track's end. For 200 frames that is 1600
    // bytes, less than one sector.
    const std::size_t margin = std::size_t(2 * jitterFrames * 4);
    EXPECT_TRUE(ShiftOf(r.data, base, 0, 200 * kSector - margin, jitterFrames * 4));
    // The silence covers sectors 200 to 424 of the track, so the second stretch of audio starts at
    // 425. It may have a different shift from the first one, because nothing inside the silence
    // ties the two together.
    EXPECT_TRUE(ShiftOf(r.data, base, 425 * kSector + margin, r.data.size() - margin, jitterFrames * 4));
  }

  // Passes on the bounds from the table of contents unchanged. Offsets and the lengthening of
  // short tracks are left to the ripper, so the tests work out the expected range themselves.
  Ripped RipTrack(int track) { return RipSectors(info_->GetStartSector(track), info_->GetEndSector(track)); }

  static int Peak(const std::vector<uint8_t>& data) {
    int peak = 0;
    // Samples are little-endian and signed. They are widened to int before abs, so the bytes 00
    // 80, which are -32768, count as 32768 and do not overflow.
    for (std::size_t i = 0; i + 1 < data.size(); i += 2)
      peak = std::max(peak, std::abs(static_cast<int16_t>(data[i] | data[i + 1] << 8) + 0));
    return peak;
  }

  // The drive's audio reads since `from`: {sector, count}.
  std::vector<std::pair<int32_t, int32_t>> Reads() const {
    std::vector<std::pair<int32_t, int32_t>> reads;
    // 0xBE is READ CD: its start sector is a 32-bit big-endian number in bytes 2 to 5 and its
    // sector count a 24-bit one in bytes 6 to 8. Reads sent with another opcode would not be
    // listed.
    for (const auto& c : drive_->Commands())
      if (c.cdb[0] == 0xBE)
        reads.emplace_back(c.cdb[2] << 24 | c.cdb[3] << 16 | c.cdb[4] << 8 | c.cdb[5], c.cdb[6] << 16 | c.cdb[7] << 8 | c.cdb[8]);
    return reads;
  }

  TempDir dir_;
  mkdisc::DiscLayout layout_;
  fs::path cue_;
  std::vector<uint8_t> bin_;
  std::shared_ptr<vdrive::VirtualDrive> drive_;
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  std::unique_ptr<CDInfo> info_;
};

// The mode numbers are captured by value, so the returned function stays valid after this call.
// Leaving out the second argument sets nParanoiaMode to 0 and does not keep the loaded value.
Settings Mode(int ripping, int paranoia = 0) {
  return [=](DriveParams& d) {
    d.nRippingMode = ripping;
    d.nParanoiaMode = paranoia;
  };
}

TEST_F(ExtractTest, CleanDriveDeliversTheTracksRangeInBothModes) {
  struct Case {
    int mode;
    int32_t offsetStart, offsetEnd;
  };
  // Offsets move the range; a negative start on track 1 stops at sector 0;
  // the 7-sector track is read as 10 sectors.
  for (const Case c : {Case{0, 0, 0}, Case{1, 0, 0}, Case{0, -5, -3}, Case{1, -5, -3}, Case{0, 4, 2}, Case{1, 4, 2}}) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " offsets " << c.offsetStart << "/" << c.offsetEnd);
    Start({}, [&](DriveParams& d) {
      Mode(c.mode)(d);
      d.nOffsetStart = c.offsetStart;
      d.nOffsetEnd = c.offsetEnd;
    });
    for (int t = 1; t <= 5; ++t) {
      SCOPED_TRACE(testing::Message() << "track " << t);
      // With offsets -5/-3, track 1 runs from 0 to 297 because its start is clamped, and track 2
      // runs from 295 to 307: its end is first raised from 307 to 310 and only then moved by -3.
      const int32_t start = std::max(info_->GetStartSector(t) + c.offsetStart, 0);
      const int32_t end = std::max(info_->GetEndSector(t) + 1, info_->GetStartSector(t) + 10) + c.offsetEnd;
      // With offsets 4/2 this skips track 5, whose end would be 1409.
      if (end > 1407) continue;  // past the lead-out
      const Ripped r = RipTrack(t);
      EXPECT_EQ(r.end, ChunkOutcome::kDone);
      EXPECT_EQ(r.errors, 0);
      const auto want = Image(int64_t{start} * kSector, std::size_t(end - start) * kSector);
      ASSERT_EQ(r.data.size(), want.size());
      EXPECT_TRUE(r.data == want);  // track 3 too: silence is matched where it lies
      EXPECT_EQ(r.peak, Peak(want));
    }
    CR_DeInit();
  }
}

TEST_F(ExtractTest, ReadOffsetUndoesTheDrivesShiftInEveryMode) {
  // A virtual drive with ReadOffset=R reads R samples late: its offset is -R.
  for (const int shift : {6, -472, 667}) {
    for (const auto& [ripping, paranoia] : {std::pair{0, 0}, {1, 0}, {1, 3}}) {
      SCOPED_TRACE(testing::Message() << "shift " << shift << " mode " << ripping << "/" << paranoia);
      vdrive::DriveFaults f;
      f.readOffsetFrames = shift;
      Start(f, [&](DriveParams& d) {
        Mode(ripping, paranoia)(d);
        d.nReadOffset = -shift;
      });
      // What the drive cannot reach, before the disc or past its end, is silence.
      std::vector<uint8_t> disc = Image(0, bin_.size());
      // The correction asks for audio before sector 0. With shift 667 the first 2668 bytes are
      // expected as silence, which is more than the whole first sector.
      if (shift > 0) std::fill_n(disc.begin(), shift * 4, 0);
      // The correction asks for audio past the lead-out. With shift -472 the last 1888 bytes of
      // the disc are expected as silence, which only track 5 reaches.
      if (shift < 0) std::fill_n(disc.end() + shift * 4, -shift * 4, 0);
      for (int t : {1, 2, 5}) {
        const int32_t start = info_->GetStartSector(t);
        const int32_t end = std::max(info_->GetEndSector(t) + 1, start + 10);
        const Ripped r = RipTrack(t);
        EXPECT_EQ(r.end, ChunkOutcome::kDone);
        EXPECT_EQ(r.errors, 0);
        const auto from = disc.begin() + std::ptrdiff_t{start} * kSector;
        EXPECT_TRUE(r.data == std::vector<uint8_t>(from, from + std::ptrdiff_t{end - start} * kSector)) << "track " << t;
      }
      CR_DeInit();
    }
  }
}

// The whole track is compared with a single shift, so a seam placed wrongly between two chunks
// fails even if each chunk is right by itself. The shift may be up to 200 frames, or 800 bytes,
// either way. Tracks 1 and 4 are both 300 sectors long; track 3 needs its own check because of the
// silence.
TEST_F(ExtractTest, JitterComesOutAsOneConstantShiftPerTrack) {
  constexpr int kJitterFrames = 200;
  Start(Jitter(kJitterFrames, 5), Mode(0));
  for (int t : {1, 4}) {
    const Ripped r = RipTrack(t);
    const int64_t base = int64_t{info_->GetStartSector(t)} * kSector;
    EXPECT_EQ(r.errors, 0);
    EXPECT_EQ(r.data.size(), std::size_t(300) * kSector);
    EXPECT_TRUE(ShiftOf(r.data, base, 0, r.data.size(), kJitterFrames * 4)) << "track " << t;
  }
  ExpectIntactAroundSilence(RipTrack(3), kJitterFrames);
}

TEST_F(ExtractTest, SecureModeRepairsFlakySectorsAndAbsorbsJitter) {
  for (int paranoia : {2, 3}) {
    SCOPED_TRACE(paranoia);
    // Each of the four tracks ripped below has at least one flaky sector: 5, 6 and 150 lie in
    // track 1, 301 in track 2, 1100 in track 4 and 1380 in track 5.
    Start(Flaky({5, 6, 150, 301, 1100, 1380}, 3), Mode(1, paranoia));
    for (int t : {1, 2, 4, 5}) {
      const Ripped r = RipTrack(t);
      const int32_t start = info_->GetStartSector(t);
      const int32_t end = std::max(info_->GetEndSector(t) + 1, start + 10);
      EXPECT_EQ(r.end, ChunkOutcome::kDone);
      // The drive has no jitter here, so the bytes must match in place and no shift is allowed.
      EXPECT_TRUE(r.data == Image(int64_t{start} * kSector, std::size_t(end - start) * kSector)) << "track " << t;
    }
    CR_DeInit();
  }
  constexpr int kJitterFrames = 40;
  Start(Jitter(kJitterFrames, 9), Mode(1, 3));
  ExpectIntactAroundSilence(RipTrack(3), kJitterFrames);
  for (int t : {1, 4}) {
    const Ripped r = RipTrack(t);
    const int64_t base = int64_t{info_->GetStartSector(t)} * kSector;
    EXPECT_EQ(r.errors, 0);
    EXPECT_TRUE(ShiftOf(r.data, base, 0, r.data.size(), kJitterFrames * 4)) << "track " << t;
  }
}

TEST_F(ExtractTest, UnreadableSectorsAreReportedWithTheirRange) {
  Start(Errors({150, 151}), Mode(0));
  const Ripped jitter = RipTrack(1);
  EXPECT_EQ(jitter.end, ChunkOutcome::kDone);
  ASSERT_FALSE(jitter.uncorrected.empty());
  EXPECT_EQ(jitter.errors, static_cast<int>(jitter.uncorrected.size()));
  // The reported end is exclusive: a range that covers sector 151 has to end at 152 or later. Each
  // uncorrected chunk must contain both bad sectors, so an error reported for a healthy stretch
  // fails here.
  for (const auto& [from, to] : jitter.uncorrected) EXPECT_TRUE(from <= 150 && 151 < to) << from << "-" << to;
  // The rest of the track is in place.
  ASSERT_EQ(jitter.data.size(), std::size_t(300) * kSector);
  const auto want = Image(0, jitter.data.size());
  // Only sectors 0 to 99 and 200 to 299 are compared. The stretch around the bad sectors may
  // differ, but the total length and the audio after the gap must still be in place.
  EXPECT_TRUE(std::equal(want.begin(), want.begin() + 100 * kSector, jitter.data.begin()));
  EXPECT_TRUE(std::equal(want.begin() + 200 * kSector, want.end(), jitter.data.begin() + 200 * kSector));
  CR_DeInit();

  // The secure engine skips them or gives up, and ends either way; also at
  // a track's very first sector (track 1: nothing before it to start from).
  for (const std::set<int32_t>& bad : {std::set<int32_t>{150, 151}, std::set<int32_t>{0, 1}, std::set<int32_t>{307}}) {
    Start(Errors(bad), Mode(1, 3));
    // The set is ordered, so its first element is the lowest bad sector. Sector 307 is the start
    // of track 3; the other two sets lie in track 1.
    const int track = *bad.begin() == 307 ? 3 : 1;
    const Ripped secure = RipTrack(track);
    // Finishing is accepted only if at least one chunk was reported as uncorrected, so lost audio
    // cannot pass as a good rip.
    if (secure.end == ChunkOutcome::kDone) {
      EXPECT_FALSE(secure.uncorrected.empty()) << *bad.begin();
      EXPECT_EQ(secure.errors, static_cast<int>(secure.uncorrected.size()));
    } else {
      EXPECT_EQ(secure.end, ChunkOutcome::kFailed);
    }
    CR_DeInit();
  }
}

TEST_F(ExtractTest, APulledDiscEndsTheExtraction) {
  for (int mode : {0, 1}) {
    vdrive::DriveFaults faults;
    faults.noMediumFrom = 150;
    Start(faults, Mode(mode, 3));
    const Ripped r = RipTrack(1);
    EXPECT_EQ(r.end, ChunkOutcome::kFailed) << mode;
    // Sectors from 150 on have no medium, so fewer than 150 sectors can have been delivered before
    // the failure.
    EXPECT_LT(r.data.size(), std::size_t(150) * kSector);
    CR_DeInit();
  }
}

TEST_F(ExtractTest, StopEndsTheSecureModeBeforeTheNextSector) {
  Start({}, Mode(1));
  int32_t size = 0;
  ASSERT_EQ(CR_OpenRipper(&size, 0, 299), 0);
  std::vector<uint8_t> buffer(static_cast<std::size_t>(size));
  std::stop_source stop;
  int32_t n = 0;
  ASSERT_EQ(CR_RipChunk(buffer, &n, stop.get_token()), ChunkOutcome::kOk);
  stop.request_stop();
  // Forgets the reads of the first chunk, so that the check below sees only what is sent after the
  // stop request.
  drive_->ClearCommands();
  EXPECT_EQ(CR_RipChunk(buffer, &n, stop.get_token()), ChunkOutcome::kFailed);
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(Reads().empty());
  EXPECT_EQ(CR_CloseRipper(), 0);
  // A stopped extraction must still release the drive when it is closed.
  EXPECT_FALSE(drive_->locked());
}

TEST_F(ExtractTest, ReadsStayInsideTheRange) {
  // Three sectors left, 26/7: ten are read so that the overlap still comes first.
  Start({}, [](DriveParams& d) { d.nOffsetEnd = -7; });
  drive_->ClearCommands();
  // Track 2 is lengthened to ten sectors, 300 to 309, and the end offset of -7 cuts that to 300 to
  // 302. The single read covers these 3 sectors plus the 7 of the overlap, but only the 3 are
  // delivered.
  Ripped r = RipTrack(2);
  EXPECT_EQ(r.data, Image(300 * kSector, 3 * kSector));
  EXPECT_EQ(Reads(), (std::vector<std::pair<int32_t, int32_t>>{{300, 10}}));
  CR_DeInit();

  // Without jitter correction the reads follow each other and stop at the
  // track's end, also on the disc's last track.
  Start({}, [](DriveParams& d) { d.bJitterCorrection = 0; });
  drive_->ClearCommands();
  r = RipTrack(5);
  EXPECT_EQ(r.errors, 0);
  EXPECT_EQ(r.data, Image(1307 * kSector, 100 * kSector));
  // Each read must start where the one before it ended, which rules out gaps and overlaps. Ending
  // at exactly 1407 shows that nothing was read past the lead-out.
  int32_t next = 1307;
  for (const auto& [sector, count] : Reads()) {
    EXPECT_EQ(sector, next);
    next = sector + count;
  }
  EXPECT_EQ(next, 1407);
}

TEST_F(ExtractTest, NoMatchSkipsHalfTheWindowAndCountsOneError) {
  // Sector 25 ends the first read and is compared in the second: it never
  // reads the same twice.
  Start(Flaky({25}), Mode(0));
  int32_t size = 0;
  ASSERT_EQ(CR_OpenRipper(&size, 0, 299), 0);
  std::vector<uint8_t> buffer(static_cast<std::size_t>(size));
  int32_t n = 0;
  ASSERT_EQ(CR_RipChunk(buffer, &n), ChunkOutcome::kOk);
  EXPECT_EQ(n, 26 * kSector);
  ASSERT_EQ(CR_RipChunk(buffer, &n), ChunkOutcome::kUncorrected);
  // 15288 bytes are 6.5 sectors, so this chunk delivers 45864 bytes, or 19.5 sectors.
  EXPECT_EQ(n, 26 * kSector - 15288);
  EXPECT_EQ(CR_GetJitterErrorCount(), 1);
  int32_t from = 0, to = 0;
  CR_GetReadPosition(&from, &to);
  // The second read steps back by the 7 overlap sectors: it starts at 26 - 7 = 19 and ends before
  // 19 + 26 = 45.
  EXPECT_EQ(from, 19);
  EXPECT_EQ(to, 45);
  // The third read compares sectors that read the same each time, so matching works again and the
  // error count stays at 1.
  EXPECT_EQ(CR_RipChunk(buffer, &n), ChunkOutcome::kOk);
  EXPECT_EQ(CR_GetJitterErrorCount(), 1);
  EXPECT_EQ(CR_CloseRipper(), 0);
}

// Read sizes of zero, below zero or far too large must be refused on opening. Sizes no larger than
// the overlap, which would leave no new sectors per read, and compare counts of 0 or above the
// overlap must still deliver the exact track.
TEST_F(ExtractTest, UnusableGeometryNeitherHangsNorDuplicates) {
  struct Case {
    int mode;
    int32_t read, overlap, compare;
    bool opens;
  };
  for (const Case c : {Case{0, 0, 7, 1, false}, Case{1, 0, 7, 1, false}, Case{0, -3, 7, 1, false},
                       Case{0, 70000, 7, 1, false}, Case{0, 1, 7, 1, true}, Case{1, 1, 7, 1, true},
                       Case{0, 26, 7, 8, true}, Case{0, 26, 7, 0, true}, Case{0, 7, 7, 1, true}}) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " " << c.read << "/" << c.overlap << "/" << c.compare);
    Start({}, [&](DriveParams& d) {
      Mode(c.mode)(d);
      d.nNumReadSectors = c.read;
      d.nNumOverlapSectors = c.overlap;
      d.nNumCompareSectors = c.compare;
    });
    int32_t size = 0;
    if (!c.opens) {
      EXPECT_EQ(CR_OpenRipper(&size, 0, 299), 1);
      std::vector<uint8_t> buffer(kSector);
      int32_t n = 0;
      // A chunk requested after a failed open must fail and not work with leftover state.
      EXPECT_EQ(CR_RipChunk(buffer, &n), ChunkOutcome::kFailed);
    } else {
      const Ripped r = RipSectors(0, 299);
      EXPECT_EQ(r.end, ChunkOutcome::kDone);
      EXPECT_TRUE(r.data == Image(0, 300 * kSector));
    }
    CR_DeInit();
  }
}

TEST_F(ExtractTest, InvalidModeFails) {
  Start({}, Mode(2));
  int32_t size = 0;
  EXPECT_EQ(CR_OpenRipper(&size, 0, 299), 1);
  std::vector<uint8_t> buffer(26 * kSector);
  int32_t n = 0;
  EXPECT_EQ(CR_RipChunk(buffer, &n), ChunkOutcome::kFailed);
}

TEST_F(ExtractTest, WaitsGoThroughTheClock) {
  // A failed read with retries: one second, then the retry reads at speed 1.
  Start(Errors({40}), [](DriveParams& d) {
    d.nAspiRetries = 2;
    d.nSpinUpTime = 1;
  });
  const Ripped jitter = RipTrack(1);
  EXPECT_EQ(jitter.data.size(), std::size_t(300) * kSector);
  // The exact list fixes both the number and the length of the waits, so a new wait anywhere in
  // this extraction breaks the check.
  EXPECT_EQ(clock_->sleeps, (std::vector<milliseconds>{milliseconds(1000), milliseconds(1000)}));
  // The spin-up read the first sector again and again for a second.
  const auto reads = Reads();
  // Counts the one-sector reads at sector 0. One second is ten looks at the fake clock, so a loop
  // that looks twice per read still gets about five of them.
  const auto spins = std::count(reads.begin(), reads.end(), std::pair<int32_t, int32_t>{0, 1});
  EXPECT_GE(spins, 5);
  bool slowed = false;
  // 0xBB is SET CD SPEED with the read speed in kilobytes per second in bytes 2 and 3; 176 stands
  // for single speed.
  for (const auto& c : drive_->Commands()) slowed |= c.cdb[0] == 0xBB && (c.cdb[2] << 8 | c.cdb[3]) == 176;
  EXPECT_TRUE(slowed);
}

// Start is not called, so there is no instance. The variables begin with values other than the
// expected ones, so a function that leaves its output untouched is noticed.
TEST_F(ExtractTest, WithoutInstanceTheGettersTakeTheirDefaults) {
  int32_t size = 7;
  EXPECT_EQ(CR_OpenRipper(&size, 0, 10), 1);
  std::vector<uint8_t> buffer(kSector);
  int32_t n = 5;
  EXPECT_EQ(CR_RipChunk(buffer, &n), ChunkOutcome::kFailed);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(CR_CloseRipper(), 0);
  EXPECT_EQ(CR_GetPeakLevel(), 0);
  EXPECT_EQ(CR_GetProgressPercent(), 0);
  EXPECT_EQ(CR_GetJitterErrorCount(), 0);
  EXPECT_EQ(CR_GetJitterOffset(), 50);
  int32_t from = 3, to = 4;
  CR_GetReadPosition(&from, &to);
  EXPECT_EQ(from, 0);
  EXPECT_EQ(to, 0);
}

}  // namespace
}  // namespace quaverly::cd::test
