/*
 * Checks the search for a drive's read offset and the parsing of the table of known drive offsets.
 * The search tests cut a checksum out of random audio at a chosen offset, plant it in a database
 * answer and expect the search over the same audio to return that offset. The table tests build
 * 69-byte records by hand and look drives up by vendor and model.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "accuraterip/DriveOffsets.h"
#include "accuraterip/ReadOffset.h"

namespace quaverly::accuraterip::test {
namespace {

constexpr std::size_t kSectorBytes = 2352;

// The generator's sequence is fixed by the C++ standard, so a seed gives the same audio on every
// run. Different seeds keep the tracks from agreeing by accident.
std::vector<uint8_t> Noise(unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> pcm(kWindowSectors * kSectorBytes);
  for (uint8_t& b : pcm) b = static_cast<uint8_t>(random());
  return pcm;
}

// The sector-450 sum a rip gives when the drive's offset is `offset`.
uint32_t SumAt(const std::vector<uint8_t>& pcm, int offset) {
  // Offset 0 lies kMaxReadOffset frames into the window, at four bytes a frame, so -472 starts
  // 1888 bytes before it. An offset below -kMaxReadOffset would turn into a huge unsigned
  // position.
  return SectorCrc(std::span(pcm).subspan(static_cast<std::size_t>(kMaxReadOffset + offset) * 4, kSectorBytes));
}

DatabaseAnswer WithSums(const std::vector<std::vector<TrackEntry>>& pressings) {
  DatabaseAnswer answer{LookupOutcome::kFound, {}, {}};
  for (const auto& tracks : pressings) answer.pressings.push_back({tracks});
  return answer;
}

TEST(FindReadOffsetTest, FindsTheOffsetAtWhichTheTracksAgree) {
  for (const int offset : {-2940, -472, 0, 6, 667, 2940}) {
    SCOPED_TRACE(offset);
    const std::vector<TrackWindow> windows = {{0, Noise(1)}, {1, Noise(2)}, {2, Noise(3)}};
    // Track 3 has no sector-450 sum in the database; track 2 agrees in the
    // second pressing only.
    const DatabaseAnswer answer = WithSums({
        {{9, 1, SumAt(windows[0].pcm, offset)}, {9, 2, 12345}, {9, 3, 0}},
        {{4, 1, 0}, {5, 2, SumAt(windows[1].pcm, offset)}, {4, 3, 0}},
    });
    const auto found = FindReadOffset(answer, windows);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->offset, offset);
    EXPECT_EQ(found->tracks, 2);
    // Track 3 has only zero sums, so it is left out of the total as well.
    EXPECT_EQ(found->ofTracks, 2);
    // The weaker of the two agreeing tracks counts: confidence 9 and 5 give 5.
    EXPECT_EQ(found->confidence, 5);
  }
}

// Offset 30 has two tracks at confidence 2, offset -100 one track at 90; the number of tracks is
// compared first.
TEST(FindReadOffsetTest, MoreAgreeingTracksWinOverHigherConfidence) {
  const std::vector<TrackWindow> windows = {{0, Noise(4)}, {1, Noise(5)}};
  const DatabaseAnswer answer = WithSums({
      {{2, 1, SumAt(windows[0].pcm, 30)}, {2, 2, SumAt(windows[1].pcm, 30)}},
      {{90, 1, SumAt(windows[0].pcm, -100)}, {0, 0, 0}},
  });
  const auto found = FindReadOffset(answer, windows);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->offset, 30);
  EXPECT_EQ(found->confidence, 2);
}

// The second window has 100 bytes, less than one sector, and must be passed over without reading
// beyond its end.
TEST(FindReadOffsetTest, NothingWhenNoOffsetAgrees) {
  const std::vector<TrackWindow> windows = {{0, Noise(6)}, {1, std::vector<uint8_t>(100)}};
  EXPECT_FALSE(FindReadOffset(WithSums({{{5, 1, 0xDEADBEEF}, {5, 2, 7}}}), windows));
  EXPECT_FALSE(FindReadOffset(DatabaseAnswer{LookupOutcome::kNotInDatabase, {}, {}}, windows));
}

// Layout: a signed 16-bit offset, low byte first, the name from byte 2 and the submission count at
// byte 35. For example, -472 is 0xFE28 and is stored as 28 FE.
std::string Record(int16_t offset, const std::string& name, uint8_t submissions) {
  std::string r(69, '\0');
  r[0] = static_cast<char>(offset & 0xFF);
  r[1] = static_cast<char>((offset >> 8) & 0xFF);
  // Replaces as many zeros as the name has characters, so the record keeps its 69 bytes.
  r.replace(2, name.size(), name);
  r[35] = static_cast<char>(submissions);
  return r;
}

ResultOf<std::vector<DriveOffset>> Parse(const std::string& bytes) {
  return ParseDriveOffsets({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

TEST(DriveOffsetsTest, ReadsRecordsAndFindsTheDrive) {
  const std::string name32(32, 'N');  // a name filling its field has no zero
  const auto table = Parse(Record(667, "LG - GH22NS50", 200) + Record(-472, "ONDREL - VIRTUAL  CD-ROM", 3) +
                           Record(6, name32, 1));
  ASSERT_TRUE(table) << table.text();
  ASSERT_EQ(table->size(), 3u);
  EXPECT_EQ((*table)[0].offset, 667);
  EXPECT_EQ((*table)[1].offset, -472);
  EXPECT_EQ((*table)[1].submissions, 3);
  EXPECT_EQ((*table)[2].drive, name32);
  // Letter case, trailing blanks and doubled spaces do not matter in the comparison, but the whole
  // name has to match: GH22NS5 does not find GH22NS50.
  const auto found = FindDriveOffset(*table, "Ondrel  ", "Virtual CD-ROM    ");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->offset, -472);
  EXPECT_FALSE(FindDriveOffset(*table, "LG", "GH22NS5"));
}

// The sizes are 0, 70 and 68 bytes; a table must hold at least one record and only whole ones.
TEST(DriveOffsetsTest, RefusesATableOfAnotherSize) {
  EXPECT_FALSE(Parse(""));
  EXPECT_FALSE(Parse(Record(1, "A - B", 1) + "x"));
  EXPECT_FALSE(Parse(Record(1, "A - B", 1).substr(1)));
}

}  // namespace
}  // namespace quaverly::accuraterip::test
