/*
 * Runs Lookup against a scripted local server and checks what it returns, what it sent, how often
 * and how far apart. The fixture makes a new Lookup for each call but keeps one temporary folder
 * per test, so a file written by one call is still there for later checks. Scripts capture locals
 * by reference, so these are declared before the server whose thread reads them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "AnswerJson.h"
#include "ScriptedHttpServer.h"
#include "cd/CDInfo.h"
#include "musicbrainz/Lookup.h"
#include "support/TempDir.h"

namespace quaverly::musicbrainz::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using net::test::ScriptedHttpServer;
using net::test::ServerConnection;

constexpr const char* kIncludes = "inc=recordings+artist-credits+labels+release-groups&fmt=json";

// The disc of id kDisc: six tracks at 150 15363 32314 46592 63414 80489,
// lead-out 95462.
cd::CDInfo SixTrackDisc() {
  const int32_t offsets[] = {150, 15363, 32314, 46592, 63414, 80489, 95462};
  cd::CDInfo disc;
  disc.trackCount = 6;
  // Runs one past the last track, so that tracks[6] holds the lead-out, 95462 - 150 = 95312.
  // Taking off 150 makes track 1 start at sector 0.
  for (int i = 0; i <= 6; ++i) {
    disc.tracks[i].trackNumber = static_cast<uint8_t>(i + 1);
    disc.tracks[i].startSector = offsets[i] - 150;
  }
  return disc;
}

class LookupTest : public ::testing::Test {
 protected:
  ResultOf<Answer> LookUp(ScriptedHttpServer& server) {
    LookupSettings settings;
    settings.server = server.Url("");
    settings.contact = "me@example.org";
    net::HttpOptions http;
    http.timeout = 5s;
    Lookup lookup(settings, http, dir_.path());
    return lookup.LookUp(SixTrackDisc());
  }
  fs::path Kept() const { return CachedAnswerFile(dir_.path(), kDisc); }

  quaverly::test::TempDir dir_;
};

TEST_F(LookupTest, FindsTheDiscByIdAndKnowsItOfflineAfterwards) {
  const std::string json = DiscAnswer(ReleaseJson(kRelease, "1998", Medium(1, 6, kDisc, 0)));
  {
    ScriptedHttpServer server([&](const std::string&, ServerConnection& c) { net::test::Answer(c, "200 OK", json); });
    const auto answer = LookUp(server);
    ASSERT_TRUE(answer) << answer.text();
    ASSERT_EQ(answer->releases.size(), 1u);
    EXPECT_EQ(answer->releases[0].tracks.size(), 6u);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].line, "GET /ws/2/discid/" + std::string(kDisc) + "?" + kIncludes + " HTTP/1.1");
    EXPECT_EQ(requests[0].Header("User-Agent"), "Quaverly/" QUAVERLY_VERSION " ( me@example.org )");
  }
  EXPECT_TRUE(fs::exists(Kept()));
  // The server ended with the block above, so this answer can only come from the file kept under
  // dir_.
  const auto offline = ReadCachedAnswer(dir_.path(), SixTrackDisc());
  ASSERT_TRUE(offline) << offline.text();
  EXPECT_EQ(offline->releases.at(0).id, kRelease);
}

TEST_F(LookupTest, UnknownIdIsLookedUpByTableOfContents) {
  // The medium names another disc id, so the release can match only by its six tracks.
  const std::string json =
      R"({"release-count":1,"releases":[)" + ReleaseJson(kRelease, "1998", Medium(1, 6, "someOtherId", 0)) + "]}";
  ScriptedHttpServer server([&](const std::string& target, ServerConnection& c) {
    // A target without "toc=" is the lookup by id; the 404 is what leads to the second request.
    if (target.find("toc=") == std::string::npos) return net::test::Answer(c, "404 Not Found", R"({"error":"Not found"})");
    net::test::Answer(c, "200 OK", json);
  });
  const auto answer = LookUp(server);
  ASSERT_TRUE(answer) << answer.text();
  EXPECT_EQ(answer->releases.at(0).id, kRelease);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The toc value is first track 1, track count 6, lead-out 95462 and then the six starts, with
  // the 150 that SixTrackDisc took off added again.
  EXPECT_EQ(requests[1].line, std::string("GET /ws/2/discid/-?toc=1+6+95462+150+15363+32314+46592+63414+80489&") +
                                  kIncludes + " HTTP/1.1");
}

TEST_F(LookupTest, BusyServerIsAskedAgainAtLeastASecondLaterABoundedNumberOfTimes) {
  const std::string json = DiscAnswer(ReleaseJson(kRelease, "1998", Medium(1, 6, kDisc, 0)));
  // How many 503 answers are still to come. It goes from 1 to 0 with the 503 and to -1 with the
  // 200, so the second half has to set it again.
  int busyAnswers = 1;
  ScriptedHttpServer server([&](const std::string&, ServerConnection& c) {
    if (busyAnswers-- > 0) return net::test::Answer(c, "503 Service Unavailable", "");
    net::test::Answer(c, "200 OK", json);
  });
  ASSERT_TRUE(LookUp(server));
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_GE(requests[1].at - requests[0].at, 1s);

  busyAnswers = 100;
  // The first lookup succeeded and left its file, which would make the last check of this test
  // fail.
  fs::remove(Kept());
  const auto busy = LookUp(server);
  EXPECT_FALSE(busy);
  requests = server.Requests();
  // The server counts over both halves: two requests from the first lookup, then one first try and
  // kRetries repeats.
  EXPECT_EQ(requests.size(), 2u + 1u + Lookup::kRetries);
  // Starts at 3 because requests[2] opens the second lookup; only the gaps between tries of that
  // lookup are measured.
  for (std::size_t i = 3; i < requests.size(); ++i) EXPECT_GE(requests[i].at - requests[i - 1].at, 1s);
  EXPECT_FALSE(fs::exists(Kept()));
}

TEST_F(LookupTest, HostileAnswersFailWithNothingKept) {
  const std::string good = DiscAnswer(ReleaseJson(kRelease, "1998", Medium(1, 6, kDisc, 0)));
  // Each body comes with status 200, so it must be refused for its content or size. The first is
  // one byte over kMaxAnswer. In the last, 0xC3 opens a two-byte UTF-8 sequence that 0x28 cannot
  // continue, while the JSON around it stays well formed.
  const std::pair<const char*, std::string> cases[] = {
      {"huge", std::string(Lookup::kMaxAnswer + 1, ' ')},
      {"deep", std::string(50000, '[') + std::string(50000, ']')},
      {"wrong types", R"({"releases":[{"id":7,"media":"none"}]})"},
      {"not UTF-8", good.substr(0, good.find("Album")) + "\xc3\x28" + good.substr(good.find("Album"))},
  };
  for (const auto& [name, body] : cases) {
    ScriptedHttpServer server([&](const std::string&, ServerConnection& c) { net::test::Answer(c, "200 OK", body); });
    const auto answer = LookUp(server);
    EXPECT_FALSE(answer) << name;
    // Looks for the whole folder rather than one file; since the cases share dir_, a folder left
    // by one case fails the later ones too.
    EXPECT_FALSE(fs::exists(dir_.path() / "MusicBrainz")) << name;
  }
}

TEST_F(LookupTest, FrontCoverFollowsTheArchivesRedirectAndMustBeAnImage) {
  // Two literals, because a hex escape takes in all hex digits that follow: in one literal the c
  // of "cover" would become part of \xe0.
  const std::string jpeg = std::string("\xff\xd8\xff\xe0", 4) + "cover bytes";
  ScriptedHttpServer server([&](const std::string& target, ServerConnection& c) {
    if (target == "/release/" + std::string(kRelease) + "/front-500")
      return net::test::Answer(c, "307 Temporary Redirect", "", "Location: /images/front.jpg\r\n");
    if (target == "/images/front.jpg") return net::test::Answer(c, "200 OK", jpeg);
    if (target == "/release/" + Id(8) + "/front-500") return net::test::Answer(c, "200 OK", "<html>no</html>");
    net::test::Answer(c, "404 Not Found", "");
  });
  LookupSettings settings;
  settings.coverArtServer = server.Url("");
  Lookup lookup(settings, {}, dir_.path());
  const auto cover = lookup.FrontCover(kRelease);
  ASSERT_TRUE(cover) << cover.text();
  EXPECT_EQ(*cover, jpeg);
  // Id(9) has no branch in the script and gets the 404. Id(8) gets a 200 whose body is HTML, so
  // there the content alone must cause the failure.
  EXPECT_FALSE(lookup.FrontCover(Id(9)));
  EXPECT_FALSE(lookup.FrontCover(Id(8)));
  EXPECT_FALSE(lookup.FrontCover("../../etc/passwd"));
  EXPECT_EQ(server.Requests().size(), 2u + 1u + 1u);  // the id that is none is never asked for
}

}  // namespace
}  // namespace quaverly::musicbrainz::test
