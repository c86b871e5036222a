/*
 * Checks how a disc's table of contents becomes AccurateRip identifiers and a database path, how
 * the binary answer is parsed, and how track checksums turn into a verdict text. Answer() encodes
 * kTwoPressings as database bytes and Found() wraps the same values as a parsed result, so the
 * parser and verdict tests share one set of numbers. The lookup tests run the path from request
 * line to outcome against a local scripted HTTP server. A change to kTwoPressings has to be
 * carried into the expected verdict texts.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ScriptedHttpServer.h"
#include "accuraterip/AccurateRip.h"
#include "cd/CDInfo.h"
#include "common/PrivateProfile.h"
#include "net/HttpClient.h"

namespace quaverly::accuraterip::test {
namespace {

using namespace std::chrono_literals;
using net::test::ScriptedHttpServer;
using net::test::ServerConnection;

// Twelve audio tracks, then a data session at 207106; lead-out 210385.
const std::vector<int32_t> kEnhancedStarts = {0,     15537,  31691,  50866,  66466,  81202,
                                              99409, 115920, 133093, 149847, 161560, 177682};
constexpr int32_t kDataTrack = 207106, kEnhancedLeadOut = 210385;
// Eleven audio tracks, lead-out 191961.
const std::vector<int32_t> kPlainStarts = {0, 17811, 36292, 51543, 68850, 84167, 99297, 113200, 126763, 149822, 166858};
constexpr int32_t kPlainLeadOut = 191961;

// Marks every start as audio, so a caller with a data track appends it separately with false.
std::vector<TrackStart> Starts(const std::vector<int32_t>& lbas) {
  std::vector<TrackStart> starts;
  for (const int32_t lba : lbas) starts.push_back({lba, true});
  return starts;
}

// The three folders are the last hex digits of the first identifier, taken backwards: 0010e284
// gives 4/8/2. That identifier is the sum of the audio starts and the lead-out, 914603 + 191961 =
// 1106564 = 0x10e284. On the enhanced disc the data start 207106 stays out of the sum and out of
// the count 012, yet the last identifier ends in 0d, which counts all 13 tracks.
TEST(DiscIdsTest, PathOfAPlainAndAnEnhancedDisc) {
  EXPECT_EQ(DatabasePath(ComputeDiscIds(Starts(kPlainStarts), kPlainLeadOut)),
            "4/8/2/dBAR-011-0010e284-009228a3-9809ff0b.bin");
  auto enhanced = Starts(kEnhancedStarts);
  enhanced.push_back({kDataTrack, false});
  EXPECT_EQ(DatabasePath(ComputeDiscIds(enhanced, kEnhancedLeadOut)), "a/5/d/dBAR-012-0013bd5a-00b8d489-c60af50d.bin");
}

TEST(DiscIdsTest, TheDiscRecordGivesTheSameIdsWithItsDataTrack) {
  cd::CDInfo disc;
  disc.trackCount = 13;
  for (int i = 0; i < 13; ++i) {
    disc.tracks[i].trackNumber = static_cast<uint8_t>(i + 1);
    disc.tracks[i].startSector = i < 12 ? kEnhancedStarts[static_cast<std::size_t>(i)] : kDataTrack;
  }
  // Bit 0x04 marks a data track. Without it the start 207106 would count as audio and the expected
  // identifiers and the count of 12 would not come out.
  disc.tracks[12].flags = 0x04;
  // The lead-out takes the slot after the last track, under the track number 0xAA.
  disc.tracks[13].trackNumber = 0xAA;
  disc.tracks[13].startSector = kEnhancedLeadOut;
  const DiscIds ids = ComputeDiscIds(disc);
  EXPECT_EQ(ids, (DiscIds{0x0013bd5a, 0x00b8d489, 0xc60af50d, 12}));
}

// A database answer for `ids`: one chunk per pressing.
std::string Answer(const DiscIds& ids, const std::vector<std::vector<TrackEntry>>& pressings) {
  // A chunk is a count byte, three 32-bit identifiers and nine bytes per track, so a two-track
  // chunk has 1 + 12 + 2 * 9 = 31 bytes.
  std::string bytes;
  // Least significant byte first, whatever the byte order of the machine.
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
  };
  for (const auto& tracks : pressings) {
    bytes.push_back(static_cast<char>(tracks.size()));
    put32(ids.id1);
    put32(ids.id2);
    put32(ids.freedb);
    for (const TrackEntry& e : tracks) {
      bytes.push_back(static_cast<char>(e.confidence));
      put32(e.crc);
      put32(e.frame450Crc);
    }
  }
  return bytes;
}

// The fields are the two AccurateRip identifiers, the freedb identifier and the number of audio
// tracks; that last number decides how many entries a chunk must hold.
const DiscIds kTwoTracks{0x0000f21c, 0x00027ef8, 0x05021002, 2};
// One row per pressing, and in it one entry per track: confidence, checksum, sector-450 checksum.
// The entry of zeros stands for a track the pressing has no data for.
const std::vector<std::vector<TrackEntry>> kTwoPressings = {
    {{12, 0x284FC705, 0x3B97F8A4}, {20, 0x9CC1F32E, 0xDC5500DE}},
    {{7, 0xDC77F9AB, 0}, {0, 0, 0}},
};

// The parser gets a view into the string's bytes, so the string has to live until the call
// returns; a temporary argument does.
ResultOf<std::vector<Pressing>> Parse(const std::string& bytes, const DiscIds& ids = kTwoTracks) {
  return ParseAnswer({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, ids);
}

TEST(ParseAnswerTest, ReadsEveryChunk) {
  const auto pressings = Parse(Answer(kTwoTracks, kTwoPressings));
  ASSERT_TRUE(pressings) << pressings.text();
  ASSERT_EQ(pressings->size(), 2u);
  ASSERT_EQ((*pressings)[0].tracks.size(), 2u);
  EXPECT_EQ((*pressings)[0].tracks[1].confidence, 20);
  EXPECT_EQ((*pressings)[0].tracks[1].crc, 0x9CC1F32Eu);
  EXPECT_EQ((*pressings)[0].tracks[1].frame450Crc, 0xDC5500DEu);
  EXPECT_EQ((*pressings)[1].tracks[0].crc, 0xDC77F9ABu);
}

// An answer is refused as a whole, even when its first chunk is good. The wrong identifier sits
// behind the 31 bytes of a valid first chunk. The one-track answer has 22 bytes and is padded with
// 9 zeros to 31, so its length fits a two-track disc and only the count byte gives it away.
TEST(ParseAnswerTest, RefusesAnswersThatDoNotFitTheDisc) {
  const std::string good = Answer(kTwoTracks, kTwoPressings);
  DiscIds otherId2 = kTwoTracks;
  otherId2.id2 ^= 1;
  const std::vector<std::vector<TrackEntry>> oneTrack = {{{5, 1, 2}}};
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"truncated", good.substr(0, good.size() - 1)},
      {"one byte more", good + '\0'},
      {"wrong id2 in the second chunk", good.substr(0, 31) + Answer(otherId2, {kTwoPressings[1]})},
      {"wrong track count", Answer(kTwoTracks, oneTrack) + std::string(9, '\0')},
  };
  for (const auto& c : cases) EXPECT_FALSE(Parse(c.bytes)) << c.name;
}

DatabaseAnswer Found(const std::vector<std::vector<TrackEntry>>& pressings) {
  DatabaseAnswer answer{LookupOutcome::kFound, {}, {}};
  for (const auto& tracks : pressings) answer.pressings.push_back({tracks});
  return answer;
}

// The "of" number is the highest confidence stored for the track, not the sum: with pressings of
// 12 and 7 it stays 12, even when the match is the one with 7. Zero entries are skipped before
// comparing, otherwise a silent track with checksum 0 would match an empty slot.
TEST(CheckTrackTest, VerdictsAndTheirTexts) {
  const DatabaseAnswer found = Found(kTwoPressings);
  const struct {
    const char* name;
    DatabaseAnswer answer;
    int track;
    uint32_t v1, v2;
    std::string text;
  } cases[] = {
      {"v1 match", found, 0, 0x284FC705, 0x11111111, "accurate (confidence 12 of 12, v1)"},
      {"v2-only match", found, 0, 0x11111111, 0xDC77F9AB, "accurate (confidence 7 of 12, v2)"},
      {"both match: the higher confidence", found, 0, 0x284FC705, 0xDC77F9AB, "accurate (confidence 12 of 12, v1)"},
      {"empty slots ignored", found, 1, 0x9CC1F32E, 0, "accurate (confidence 20 of 20, v1)"},
      {"mismatch shows the database", found, 0, 1, 2, "not accurate (database: 284FC705, DC77F9AB)"},
      {"a silent rip never matches an empty slot", Found({{{0, 0, 0}, {0, 0, 0}}}), 0, 0, 0, "not in database"},
      {"track beyond the entry", found, 2, 1, 2, "not in database"},
      {"disc not in database", {LookupOutcome::kNotInDatabase, {}, {}}, 0, 1, 2, "not in database"},
      {"lookup failed", {LookupOutcome::kCouldNotCheck, {}, "远程服务器超时"}, 0, 1, 2,
       "could not be checked (远程服务器超时)"},
  };
  for (const auto& c : cases) EXPECT_EQ(VerdictText(CheckTrack(c.answer, c.track, c.v1, c.v2)), c.text) << c.name;
}

// Track index 1 has an entry of zeros in the second pressing, which must not show up among the
// database values.
TEST(CheckTrackTest, MismatchKeepsTheDatabaseValues) {
  const TrackVerdict v = CheckTrack(Found(kTwoPressings), 1, 5, 6);
  EXPECT_EQ(v.kind, TrackVerdict::kNotAccurate);
  EXPECT_EQ(v.databaseCrcs, std::vector<uint32_t>{0x9CC1F32E});
  EXPECT_EQ(v.total, 20);
}

// A frame is four bytes read as a little-endian number and multiplied by its position, counted
// from 1. With 588 frames of value 1 the sum is 588 * 589 / 2 = 173166.
TEST(SectorCrcTest, WeightsEachSampleByItsPosition) {
  std::vector<uint8_t> sector(2352, 0);
  for (std::size_t i = 0; i < sector.size(); i += 4) sector[i] = 1;
  EXPECT_EQ(SectorCrc(sector), 588u * 589u / 2);
  sector.assign(2352, 0);
  sector[2348] = 0x02;  // the last frame, weighted 588
  sector[2351] = 0x80;
  // The product wraps at 32 bits: the top bit times the even weight 588 drops out, which leaves 2
  // * 588 = 1176.
  EXPECT_EQ(SectorCrc(sector), static_cast<uint32_t>(0x80000002u * 588u));
}

class LookUpTest : public ::testing::Test {
 protected:
  // Each call uses a new client, so a test's timeout affects that test alone.
  DatabaseAnswer Ask(ScriptedHttpServer& server, std::chrono::milliseconds timeout = 5s) {
    net::HttpOptions options;
    options.timeout = timeout;
    net::HttpClient http(options);
    return LookUp(http, server.Url("/accuraterip"), kTwoTracks);
  }
};

TEST_F(LookUpTest, AsksForTheDiscsEntryAndReadsIt) {
  const std::string body = Answer(kTwoTracks, kTwoPressings);
  ScriptedHttpServer server([&](const std::string&, ServerConnection& c) { net::test::Answer(c, "200 OK", body); });
  const DatabaseAnswer answer = Ask(server);
  EXPECT_EQ(answer.outcome, LookupOutcome::kFound) << answer.reason;
  EXPECT_EQ(answer.pressings.size(), 2u);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].line, "GET /accuraterip/c/1/2/dBAR-002-0000f21c-00027ef8-05021002.bin HTTP/1.1");
}

// A web page sent with status 200 counts as a missing disc, recognised by its text or by its
// content type. Other unusable answers mean the disc could not be checked, and then the reason
// carries the parser's or the server's message.
TEST_F(LookUpTest, OutcomeOfEachKindOfAnswer) {
  const struct {
    const char* name;
    std::string status, body, headers;
    LookupOutcome outcome;
    std::string reason;
  } cases[] = {
      {"404", "404 Not Found", "gone", "", LookupOutcome::kNotInDatabase, ""},
      {"web page", "200 OK", "\n<html><body>no such disc</body></html>", "", LookupOutcome::kNotInDatabase, ""},
      {"web page by type", "200 OK", "x", "Content-Type: text/html\r\n", LookupOutcome::kNotInDatabase, ""},
      {"bad answer", "200 OK", std::string(40, 'x'), "", LookupOutcome::kCouldNotCheck, net::kInvalidAnswerText},
      {"server error", "500 Internal Server Error", "", "", LookupOutcome::kCouldNotCheck,
       "HTTP/1.1 500 Internal Server Error"},
  };
  for (const auto& c : cases) {
    ScriptedHttpServer server(
        [&](const std::string&, ServerConnection& conn) { net::test::Answer(conn, c.status, c.body, c.headers); });
    const DatabaseAnswer answer = Ask(server);
    EXPECT_EQ(answer.outcome, c.outcome) << c.name;
    EXPECT_EQ(answer.reason, c.reason) << c.name;
    EXPECT_TRUE(answer.pressings.empty()) << c.name;
  }
}

// The handler keeps the connection open without answering, so only the client's timeout can end
// the request. Its message must reach the verdict text unchanged.
TEST_F(LookUpTest, ASilentServerCouldNotBeChecked) {
  ScriptedHttpServer server([](const std::string&, ServerConnection& c) { c.WaitForClose(); });
  const DatabaseAnswer answer = Ask(server, 500ms);
  EXPECT_EQ(answer.outcome, LookupOutcome::kCouldNotCheck);
  EXPECT_EQ(VerdictText(CheckTrack(answer, 0, 1, 2)), "could not be checked (远程服务器超时)");
}

// Missing keys leave the lookup on with the default server. A trailing slash is cut off, since the
// database path is appended after one, and an ftp address gives way to the default.
TEST(SettingsTest, ReadsTheSection) {
  const struct {
    const char* text;
    bool lookup;
    const char* server;
  } cases[] = {
      {"", true, kDefaultServer},
      {"[AccurateRip]\nLookup=0\nServer=http://127.0.0.1:8080/ar/\n", false, "http://127.0.0.1:8080/ar"},
      {"[accuraterip]\nServer=ftp://elsewhere\n", true, kDefaultServer},
  };
  for (const auto& c : cases) {
    const Settings s = Settings::Read(PrivateProfile::FromText(c.text));
    EXPECT_EQ(s.lookup, c.lookup) << c.text;
    EXPECT_EQ(s.server, c.server) << c.text;
  }
}

}  // namespace
}  // namespace quaverly::accuraterip::test
