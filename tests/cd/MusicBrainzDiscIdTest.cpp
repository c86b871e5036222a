#include <gtest/gtest.h>

#include <vector>

#include "cd/CDInfo.h"
#include "cd/MusicBrainzDiscId.h"

namespace quaverly::cd::test {
namespace {

constexpr uint8_t kDataFlag = 0x04;

// A disc from absolute offsets (pregap included) as a drive reports them;
// the last offset is the lead-out.
CDInfo Disc(const std::vector<int32_t>& offsets, const std::vector<uint8_t>& flags = {}) {
  CDInfo disc;
  disc.trackCount = static_cast<int32_t>(offsets.size()) - 1;
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    disc.tracks[i].trackNumber = static_cast<uint8_t>(i + 1);
    disc.tracks[i].startSector = offsets[i] - 150;
    disc.tracks[i].flags = i < flags.size() ? flags[i] : 0;
  }
  return disc;
}

const std::vector<int32_t> kSixTracks = {150, 15363, 32314, 46592, 63414, 80489, 95462};

TEST(MusicBrainzDiscIdTest, KnownTablesOfContents) {
  struct Case {
    const char* name;
    CDInfo disc;
    const char* id;
    const char* toc;
  };
  // Enhanced: a data track 7 whose session starts a session gap after the
  // same audio lead-out.
  std::vector<int32_t> enhanced(kSixTracks.begin(), kSixTracks.end() - 1);
  enhanced.push_back(95462 + CDInfo::kSessionGap);
  enhanced.push_back(120000);
  const Case cases[] = {
      {"six audio tracks", Disc(kSixTracks), "49HHV7Eb8UKF3aQiNmu1GR8vKTY-",
       "1+6+95462+150+15363+32314+46592+63414+80489"},
      {"enhanced CD", Disc(enhanced, {0, 0, 0, 0, 0, 0, kDataFlag}), "49HHV7Eb8UKF3aQiNmu1GR8vKTY-",
       "1+6+95462+150+15363+32314+46592+63414+80489"},
  };
  for (const Case& c : cases) {
    const auto id = MusicBrainzDiscId(c.disc);
    ASSERT_TRUE(id) << c.name << ": " << id.text();
    EXPECT_EQ(*id, c.id) << c.name;
    const auto toc = MusicBrainzToc(c.disc);
    ASSERT_TRUE(toc) << c.name;
    EXPECT_EQ(*toc, c.toc) << c.name;
  }
}

TEST(MusicBrainzDiscIdTest, DiscWithoutAudioOrTocHasNoId) {
  EXPECT_FALSE(MusicBrainzDiscId(CDInfo()));
  EXPECT_FALSE(MusicBrainzDiscId(Disc({150, 20000}, {kDataFlag})));
}

}  // namespace
}  // namespace quaverly::cd::test
