/*
 * Passes JSON text straight to ReadDiscIdAnswer, with no server and no files, and checks the
 * Release values that come out. The answers cover releases that carry the disc id, releases
 * matched by track count alone, and a CD stub. The first test goes on to copy a Release into a
 * CDInfo, where FillDisc writes texts and credits and FillCredits leaves the title alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "cd/CDInfo.h"
#include "musicbrainz/Release.h"
#include "AnswerJson.h"

namespace quaverly::musicbrainz::test {
namespace {

TEST(ReleaseTest, ReadsTheMediumOfTheDiscWithCreditsIdsAndDiscNumber) {
  // The first medium has another disc id and four tracks, so picking it by mistake would show in
  // the disc number, the track count and the ids.
  const std::string json = DiscAnswer(ReleaseJson(
      kRelease, "1998-05-01", Medium(1, 4, "otherDiscId000000000000000-", 0) + "," + Medium(2, 3, kDisc, 10)));
  const auto answer = ReadDiscIdAnswer(json, kDisc, 3);
  ASSERT_TRUE(answer) << answer.text();
  ASSERT_EQ(answer->releases.size(), 1u);
  const Release& r = answer->releases[0];
  EXPECT_EQ(r.id, kRelease);
  // The join phrase brings its own spaces: "Ann" + " feat. " + "Bo".
  EXPECT_EQ(r.artist, "Ann feat. Bo");
  EXPECT_EQ(r.artistIds, (std::vector<std::string>{kArtistA, kArtistB}));
  EXPECT_EQ(r.releaseGroupId, kGroup);
  EXPECT_EQ(r.discNumber, 2);
  EXPECT_EQ(r.discCount, 2);
  EXPECT_EQ(r.label, "Label");
  EXPECT_EQ(r.catalogNumber, "CAT 1");
  // The genre with the highest count wins, not the first listed: pop has 5, rock 2.
  EXPECT_EQ(r.genre, "pop");
  ASSERT_EQ(r.tracks.size(), 3u);
  EXPECT_EQ(r.tracks[2].title, "Track 3");
  // The second medium was built with base 10, so its track 3 has 10 + 3 = 13, and its recording 10
  // + 100 + 3 = 113.
  EXPECT_EQ(r.tracks[2].trackId, Id(13));
  EXPECT_EQ(r.tracks[2].recordingId, Id(113));
  EXPECT_EQ(r.tracks[2].artist, "Solo");

  cd::CDInfo disc;
  disc.trackCount = 3;
  FillDisc(r, disc);
  EXPECT_EQ(disc.artist, "Ann feat. Bo");
  EXPECT_EQ(disc.title, "Album");
  EXPECT_EQ(disc.year, "1998");
  EXPECT_EQ(disc.genre, "pop");
  EXPECT_EQ(disc.tracks[0].title, "Track 1");
  EXPECT_EQ(disc.tracks[2].title, "Track 3");
  // The credits the tags of a rip carry.
  EXPECT_EQ(disc.date, "1998-05-01");
  EXPECT_EQ(disc.discNumber, 2);
  EXPECT_EQ(disc.discCount, 2);
  EXPECT_EQ(disc.musicBrainzReleaseId, kRelease);
  EXPECT_EQ(disc.musicBrainzReleaseGroupId, kGroup);
  // Several artist ids go into one field, joined with a slash in the order of the credit.
  EXPECT_EQ(disc.musicBrainzArtistId, std::string(kArtistA) + "/" + kArtistB);
  EXPECT_EQ(disc.TrackArtist(2), "Solo");
  EXPECT_EQ(disc.tracks[2].musicBrainzArtistId, kArtistA);
  EXPECT_EQ(disc.tracks[2].musicBrainzReleaseTrackId, Id(13));
  EXPECT_EQ(disc.tracks[2].musicBrainzRecordingId, Id(113));

  // Texts typed by the user stay when only the credits are filled again.
  disc.Init();
  disc.title = "Typed";
  FillCredits(r, disc);
  EXPECT_EQ(disc.title, "Typed");
  EXPECT_EQ(disc.tracks[0].musicBrainzRecordingId, Id(111));
  disc.ClearCredits();
  EXPECT_EQ(disc.musicBrainzReleaseId, "");
  // Once the credits are cleared the track has no artist of its own, and TrackArtist gives the
  // disc's.
  EXPECT_EQ(disc.TrackArtist(2), disc.artist);
}

TEST(ReleaseTest, SeveralReleasesComeNewestFirstAndFuzzyMatchesByTrackCount) {
  // The input order is Old, Undated, New, so neither keeping nor reversing it gives the expected
  // result. An empty date sorts last, and a date without a day still counts.
  const std::string json = DiscAnswer(ReleaseJson(Id(1), "1990", Medium(1, 3, kDisc, 0), "Old") + "," +
                                  ReleaseJson(Id(2), "", Medium(1, 3, kDisc, 0), "Undated") + "," +
                                  ReleaseJson(Id(3), "2005-02", Medium(1, 3, kDisc, 0), "New"));
  const auto answer = ReadDiscIdAnswer(json, kDisc, 3);
  ASSERT_TRUE(answer) << answer.text();
  ASSERT_EQ(answer->releases.size(), 3u);
  EXPECT_EQ(answer->releases[0].title, "New");
  EXPECT_EQ(answer->releases[1].title, "Old");
  EXPECT_EQ(answer->releases[2].title, "Undated");

  // A "toc=" answer for an unknown id: the medium with the disc's track count.
  const std::string fuzzy = R"({"release-count":1,"releases":[)" +
                            ReleaseJson(Id(4), "2001", Medium(1, 5, "x", 0) + "," + Medium(2, 3, "y", 20)) + "]}";
  // The id is on neither medium, so the count decides: 3 picks the second medium, while 7 fits
  // neither 5 nor 3 and must fail.
  const auto found = ReadDiscIdAnswer(fuzzy, "unknown", 3);
  ASSERT_TRUE(found) << found.text();
  EXPECT_EQ(found->releases[0].discNumber, 2);
  EXPECT_EQ(found->releases[0].tracks.size(), 3u);
  EXPECT_FALSE(ReadDiscIdAnswer(fuzzy, "unknown", 7));
}

TEST(ReleaseTest, ReadsACdStubAsAWeakerAnswer) {
  // A stub has no "releases" array; its title, artist and tracks stand at the top level, and the
  // second track has no artist. The result is one Release with stub set and no id.
  const auto answer = ReadDiscIdAnswer(
      R"({"id":"stub","title":"Mixtape","artist":"Various","track-count":2,"tracks":[{"title":"One","artist":"X"},{"title":"Two"}]})",
      kDisc, 2);
  ASSERT_TRUE(answer) << answer.text();
  const Release& r = answer->releases.at(0);
  EXPECT_TRUE(r.stub);
  EXPECT_EQ(r.title, "Mixtape");
  EXPECT_EQ(r.artist, "Various");
  ASSERT_EQ(r.tracks.size(), 2u);
  EXPECT_EQ(r.tracks[0].artist, "X");
  EXPECT_TRUE(r.id.empty());
}

TEST(ReleaseTest, HostileAnswersFailCleanly) {
  const std::string good = ReleaseJson(kRelease, "1998", Medium(1, 3, kDisc, 0));
  // Changes the first occurrence of `from` in a good answer, so that a case differs in one place
  // only. `from` must occur in the text: with npos, replace would throw.
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = DiscAnswer(good);
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // Several cases are still valid JSON and test the checks behind the parser. For the tracks of
  // the wrong type, the old array moves to a key "x" to keep the brackets balanced. The bytes 0xFF
  // and 0xFE occur nowhere in UTF-8.
  const std::pair<const char*, std::string> cases[] = {
      {"not JSON", "<html>Service Unavailable</html>"},
      {"deep nesting", std::string(100000, '[') + std::string(100000, ']')},
      {"deep inside a release", replaced(R"("country":"GB")", R"("country":)" + std::string(200, '[') +
                                                                  std::string(200, ']'))},
      {"title of the wrong type", replaced(R"("title":"Album")", R"("title":42)")},
      {"releases not an array", R"({"releases":{"id":"x"}})"},
      {"tracks of the wrong type", replaced(R"("tracks":[)", R"("tracks":"no","x":[)")},
      {"an id that could be a path", replaced(kRelease, "../../../../etc/passwd")},
      {"bytes that are not UTF-8", replaced("Album", "Alb\xff\xfeum")},
      {"no release", R"({"releases":[]})"},
      {"an array at the top", "[1,2,3]"},
  };
  for (const auto& [name, text] : cases) {
    const auto answer = ReadDiscIdAnswer(text, kDisc, 3);
    EXPECT_FALSE(answer) << name;
    // EXPECT_FALSE does not leave the loop, so the text is compared only when there is a failure
    // to read it from. The message is the same for all cases.
    if (!answer) {
      EXPECT_EQ(answer.text(), "无效的服务器响应") << name;
    }
  }
}

}  // namespace
}  // namespace quaverly::musicbrainz::test
