/*
 * Runs whole CDDB lookups against a fake server on the loopback interface and checks what was
 * sent, what landed in the disc and what reached the local store. A test sets the fake's answers,
 * then calls Lookup, which builds settings for the fake's port and runs CCddb::QueryRemote on the
 * fixture's disc. The outcome is spread over the returned Result, disc_, the text in status_ and
 * the files under dir_, while the fake keeps the requests it received. Answers must be in place
 * before the lookup starts, because the fake reads them on its own thread. The later tests send
 * malformed or oversized answers and check the limits on memory, paths and text.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "FakeCddbServer.h"
#include "CddbTestSupport.h"
#include "cddb/LocalStore.h"
#include "cddb/ProxyPassword.h"
#include "cddb/XmcdEntry.h"
#include "common/Utf8.h"
#include "tags/Genres.h"

namespace quaverly::cddb::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Holds one disc, one temporary store and one status recorder per test. A test that runs several
// lookups shares them, so it has to clear status_ itself between runs.
class CddbClientTest : public ::testing::Test {
 protected:
  // The track starts and the lead-out are in frames; the offsets and seconds expected in the tests
  // derive from these four numbers.
  CddbClientTest() : disc_(MakeDisc({0, 18002, 36000}, 50000)), id_(DiscIdText(disc_.discId)) {}

  // An entry of the test disc in the form servers send it: the title split
  // over two DTITLE lines, year and genre only in EXTD.
  std::vector<std::string> EntryLines() const {
    // DYEAR is empty on purpose, so 1998 can come from EXTD alone. TTITLE2 is split like the
    // title, to be joined as 流年. The terminating "." is missing here because the fake's Answer
    // adds it.
    return {"# xmcd CD database file", "#", "# Track frame offsets:", "#\t150", "#\t18152", "#\t36150", "#",
            "# Disc length: 668 seconds", "#", "# Revision: 3", "# Submitted via: fake 1.0", "#",
            "DISCID=" + id_, "DTITLE=王菲 / ", "DTITLE=唱游", "DYEAR=", "TTITLE0=红豆", "TTITLE1=约定",
            "TTITLE2=流", "TTITLE2=年", "EXTD=Remastered YEAR: 1998 ID3G: 13", "PLAYORDER="};
  }

  // Picks the protocol from the fake's mode and applies tweak last, so a test can override any
  // setting, the site included. settings_ outlives the call, which lets a test open the same store
  // afterwards. status_ is passed twice, once to receive the report and once to choose between
  // matches.
  Result Lookup(FakeCddbServer& server, const std::function<void(CddbSettings&)>& tweak = {}) {
    settings_ = LoopbackSettings(dir_.path(), server.port(), server.http ? kHttpProtocol : kCddbProtocol);
    if (tweak) tweak(settings_);
    CCddb cddb(disc_, settings_, genres_, &status_, &status_);
    return cddb.QueryRemote();
  }

  // In HTTP mode the command is the decoded cmd parameter, so the same text can be compared for
  // both protocols.
  std::vector<std::string> Commands(FakeCddbServer& server) {
    std::vector<std::string> commands;
    for (const CddbRequest& r : server.Requests()) commands.push_back(r.command);
    return commands;
  }

  // The numbers are the track count, each start plus 150 frames, and the disc length in seconds at
  // 75 frames each: 18002 + 150 = 18152, and (50000 + 150) / 75 = 668 after truncation.
  std::string Query() const { return "cddb query " + id_ + " 3 150 18152 36150 668"; }

  TempDir dir_;
  // Members are initialised in declaration order: disc_ has to precede id_, which is computed from
  // it, and dir_ has to precede genres_, which takes its path.
  cd::CDInfo disc_;
  std::string id_;
  CddbSettings settings_;
  // The genre file lies in the same LocalCDDB folder that LoopbackSettings uses as the store, so a
  // test that expects no store folder also proves that no genre file was written.
  GenreTable genres_{dir_.path() / "LocalCDDB" / kGenreFileName};
  RecordingStatus status_;
};

TEST_F(CddbClientTest, ReadsAnEntryOverTheCddbProtocolAndStoresIt) {
  FakeCddbServer server;
  // The fake replaces %ID% with the id found in the client's own query.
  server.queryAnswer = Lines({"200 rock %ID% 王菲 / 唱游"});
  server.entry = Lines(EntryLines());
  ASSERT_TRUE(Lookup(server)) << status_.status;

  // The order matters: the handshake and the protocol level come before the query, and the read
  // repeats the category and id of the match.
  EXPECT_EQ(Commands(server), (std::vector<std::string>{"cddb hello user example.org Quaverly " QUAVERLY_VERSION,
                                                        "proto 6", Query(), "cddb read rock " + id_}));
  EXPECT_EQ(disc_.artist, "王菲");
  EXPECT_EQ(disc_.title, "唱游");
  EXPECT_EQ(disc_.tracks[0].title, "红豆");
  EXPECT_EQ(disc_.tracks[2].title, "流年");
  EXPECT_EQ(disc_.year, "1998");
  EXPECT_EQ(disc_.genre, "Pop");  // ID3 genre 13
  // The YEAR and ID3G parts have been taken out of EXTD, and only the remaining text is kept.
  EXPECT_EQ(disc_.extendedData, "Remastered");
  EXPECT_EQ(disc_.category, "rock");
  EXPECT_EQ(disc_.revision, 3);
  // The report holds the translated meaning of the code followed by the server's own line.
  EXPECT_NE(status_.status.find("只读\r\n201 fake CDDBP"), std::string::npos) << status_.status;

  // A second store object built from the same settings has to find the entry on disk,
  // independently of what the lookup left in memory.
  const auto hit = LocalStore(settings_).SearchEntry(disc_);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->category, "rock");
  // The file is named after a range of id prefixes; with one entry both ends are the first two
  // characters of its id.
  EXPECT_EQ(hit->file.filename().string(), id_.substr(0, 2) + "TO" + id_.substr(0, 2));
}

TEST_F(CddbClientTest, ReadsTitlesOfA99TrackDisc) {
  std::vector<int32_t> starts;
  for (int i = 0; i < 99; ++i) starts.push_back(i * 1000);
  disc_ = MakeDisc(starts, 99 * 1000 + 500);
  std::vector<std::string> entry = {"DTITLE=Many / Tracks"};
  for (int i = 0; i < 99; ++i) entry.push_back("TTITLE" + std::to_string(i) + "=Track " + std::to_string(i + 1));
  // A repeated key continues the previous value, here for the last track, whose index is 98.
  entry.push_back("TTITLE98= (end)");
  FakeCddbServer server;
  server.queryAnswer = Lines({"200 misc %ID% Many / Tracks"});
  server.entry = Lines(entry);
  ASSERT_TRUE(Lookup(server)) << status_.status;
  // Index 2 is the query, after the hello and "proto 6".
  const std::string query = Commands(server).at(2);
  EXPECT_EQ(query.rfind("cddb query " + DiscIdText(disc_.discId) + " 99 150 1150 2150 ", 0), 0u) << query;
  // The last track starts at 98000 + 150 = 98150, and the length is (99500 + 150) / 75 = 1328
  // seconds.
  EXPECT_NE(query.find(" 98150 1328"), std::string::npos) << query;  // last offset, then the disc seconds
  EXPECT_EQ(disc_.tracks[0].title, "Track 1");
  EXPECT_EQ(disc_.tracks[97].title, "Track 98");
  EXPECT_EQ(disc_.tracks[98].title, "Track 99 (end)");
}

TEST_F(CddbClientTest, FallsBackToLevel5AndReadsItsTextAsLatin1) {
  FakeCddbServer server;
  server.level6 = false;
  // The byte E9 is é in Latin-1 but is not valid UTF-8 in this position, so the expected names
  // appear only if the text is converted according to the agreed level.
  server.queryAnswer = Lines({"200 jazz %ID% Caf\xe9 / Noir"});
  server.entry = Lines({"DTITLE=Caf\xe9 / Noir", "TTITLE0=\xc0 bient\xf4t"});
  ASSERT_TRUE(Lookup(server)) << status_.status;
  const auto commands = Commands(server);
  ASSERT_GE(commands.size(), 3u);
  EXPECT_EQ(commands[1], "proto 6");
  EXPECT_EQ(commands[2], "proto 5");
  EXPECT_EQ(disc_.artist, "Café");
  EXPECT_EQ(disc_.tracks[0].title, "À bientôt");
}

TEST_F(CddbClientTest, AnswersToTheQuery) {
  // The list carries its own "." line, because the fake sends queryAnswer as it stands and adds a
  // terminator only to entries.
  const std::string three = Lines({"210 Found exact matches, list follows (until terminating `.')",
                                   "rock aaaa0001 First / One", "jazz bbbb0002 Second / Two",
                                   "misc cccc0003 Third / Three", "."});
  struct Case {
    std::string answer;
    // The index into the offered matches, counted from 0, so 1 picks the jazz line. An empty value
    // stands for Cancel.
    std::optional<std::size_t> choice;
    std::string read;  // the read command expected, empty when none
    std::string message;
  } cases[] = {
      {Lines({"202 No match for disc ID"}), {}, "", "未发现匹配"},
      {three, 1, "cddb read jazz bbbb0002", "发现多个精确匹配"},
      {three, std::nullopt, "", "发现多个精确匹配"},
      {Lines({"211 Found inexact matches", "classical dddd0004 Only / One", "."}), {}, "cddb read classical dddd0004",
       "发现多个不精确的匹配"},
      {Lines({"401 Specified CDDB entry not found."}), {}, "", "未找到已指定的 CDDB 条目"},
      {Lines({"403 Database entry is corrupt."}), {}, "", "数据库条目损坏"},
      {Lines({"409 No handshake."}), {}, "", "无信号"},
      {Lines({"431 Handshake not successful, closing connection."}), {}, "", "信号不成功"},
      {Lines({"432 No connections allowed: permission denied."}), {}, "", "不允许连接"},
      {Lines({"599 Whatever"}), {}, "", "服务器错误，请选择其他服务器\r\n599 Whatever"},
      // A bare code names no category.
      {Lines({"200"}), {}, "", "无效的服务器响应\r\n200"},
  };
  // Each case gets a new server, so the last recorded command belongs to it. When no read is
  // expected, the query itself must be the last command. The inexact list with a single line is
  // read without asking.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    FakeCddbServer server;
    server.queryAnswer = c.answer;
    server.entry = Lines({"DTITLE=A / B"});
    status_.status.clear();
    status_.offered.clear();
    // Queues one answer even for cases that should not ask; offered shows whether the question was
    // put.
    status_.answers = {c.choice};
    const Result r = Lookup(server);
    EXPECT_EQ(r.ok(), !c.read.empty()) << r.text();
    const auto commands = Commands(server);
    EXPECT_EQ(commands.back(), c.read.empty() ? Query() : c.read);
    EXPECT_NE(status_.status.find(c.message), std::string::npos) << status_.status;
    // Only a list of several matches asks the user.
    EXPECT_EQ(status_.offered.size(), c.answer == three ? 1u : 0u);
  }
}

TEST_F(CddbClientTest, RefusesAnEmailAddressWithoutAtBeforeSendingAnything) {
  // Covers an address with no @, one with nothing before it, and an empty one.
  for (const std::string email : {"nobody", "@example.org", ""}) {
    FakeCddbServer server;
    status_.status.clear();
    const Result r = Lookup(server, [&](CddbSettings& s) { s.emailAddress = email; });
    EXPECT_FALSE(r);
    EXPECT_TRUE(Commands(server).empty());
    EXPECT_NE(r.text().find("无效的电子邮件地址"), std::string::npos) << r.text();
  }
}

TEST_F(CddbClientTest, SpeaksHttpWithHostAndUserAgentOnTheSitesPort) {
  FakeCddbServer server(true);
  server.queryAnswer = Lines({"200 rock %ID% 王菲 / 唱游"});
  server.entry = Lines(EntryLines());
  ASSERT_TRUE(Lookup(server)) << status_.status;
  const auto requests = server.Requests();
  // There is no separate hello or proto request, since both travel as parameters of each URL. That
  // leaves the query and the read.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].requestLine, "GET /~cddb/cddb.cgi?cmd=cddb+query+" + id_ +
                                         "+3+150+18152+36150+668&hello=user+example.org+Quaverly+" QUAVERLY_VERSION
                                         "&proto=6 HTTP/1.0");
  EXPECT_EQ(requests[1].command, "cddb read rock " + id_);
  EXPECT_EQ(requests[0].Header("Host"), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(requests[0].Header("User-Agent"), "Quaverly/" QUAVERLY_VERSION);
  EXPECT_EQ(requests[0].Header("Proxy-Authorization"), "");
  EXPECT_EQ(disc_.title, "唱游");
  EXPECT_NE(status_.status.find("Content-Type: text/plain\r\n"), std::string::npos);
}

TEST_F(CddbClientTest, ResolvesNamesAndSpeaksIpv6) {
  FakeCddbServer v4;
  v4.queryAnswer = Lines({"200 rock %ID% A / B"});
  v4.entry = Lines({"DTITLE=A / B"});
  ASSERT_TRUE(Lookup(v4, [](CddbSettings& s) { s.sites[0].address = "localhost"; })) << status_.status;

  std::optional<FakeCddbServer> v6;
  try {
    // The constructor throws when it cannot bind to ::1. Holding the server in an optional lets
    // the test skip on such a machine after the IPv4 half has already been checked.
    v6.emplace(true, true);
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  v6->queryAnswer = v4.queryAnswer;
  v6->entry = v4.entry;
  ASSERT_TRUE(Lookup(*v6, [](CddbSettings& s) { s.sites[0].address = "::1"; })) << status_.status;
  // An IPv6 address needs brackets in the Host header, otherwise its colons could not be told from
  // the one before the port.
  EXPECT_EQ(v6->Requests().at(0).Header("Host"), "[::1]:" + std::to_string(v6->port()));
}

TEST_F(CddbClientTest, HttpStatusOtherThan200Fails) {
  FakeCddbServer server(true);
  server.httpStatus = "HTTP/1.1 302 Found";
  const Result r = Lookup(server);
  EXPECT_FALSE(r);
  EXPECT_NE(status_.status.find("无效的服务器响应\r\nHTTP/1.1 302 Found"), std::string::npos) << status_.status;
  // A single request shows that the redirect is neither followed nor retried.
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(CddbClientTest, HttpAsksAgainAtLevel5WhenLevel6IsRefused) {
  FakeCddbServer server(true);
  server.level6 = false;
  server.queryAnswer = Lines({"200 rock %ID% Caf\xe9 / Noir"});
  server.entry = Lines({"DTITLE=Caf\xe9 / Noir"});
  ASSERT_TRUE(Lookup(server)) << status_.status;
  const auto requests = server.Requests();
  // The query is sent at level 6 and refused, sent again unchanged at level 5, and the read then
  // stays at level 5.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].proto, "6");
  EXPECT_EQ(requests[1].proto, "5");
  EXPECT_EQ(requests[1].command, requests[0].command);
  EXPECT_EQ(requests[2].proto, "5");
  EXPECT_EQ(disc_.artist, "Café");
}

TEST_F(CddbClientTest, GoesThroughAProxyWithBasicCredentials) {
  FakeCddbServer proxy(true);
  // The password contains a colon, a percent sign and a non-ASCII letter, so it shows that none of
  // them upsets the encoding or formatting of the credentials.
  proxy.requiredProxyAuth = "Basic " + BasicCredentials("mia", "pä:ss%s");
  proxy.queryAnswer = Lines({"200 rock %ID% A / B"});
  proxy.entry = Lines({"DTITLE=A / B"});
  const auto viaProxy = [&](CddbSettings& s) {
    // The site names a host other than the fake. The request still arrives there because the
    // connection goes to the proxy address, and the site appears only in the absolute URL and the
    // Host header.
    s.sites = {{"cddb.example.org", "", "/~cddb/cddb.cgi", 8080, kHttpProtocol, true}};
    s.useProxy = true;
    s.proxyAddress = "127.0.0.1";
    s.proxyPort = proxy.port();
    s.useAuthentication = true;
    s.proxyUser = "mia";
    s.proxyPassword = "pä:ss%s";
  };
  ASSERT_TRUE(Lookup(proxy, viaProxy)) << status_.status;
  const auto requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].requestLine.rfind("GET http://cddb.example.org:8080/~cddb/cddb.cgi?cmd=cddb+query+", 0), 0u)
      << requests[0].requestLine;
  EXPECT_EQ(requests[0].Header("Host"), "cddb.example.org:8080");
  EXPECT_EQ(requests[0].Header("Proxy-Authorization"), proxy.requiredProxyAuth);

  // Without the password the proxy refuses, and so does the lookup.
  status_.status.clear();
  const Result refused = Lookup(proxy, [&](CddbSettings& s) {
    viaProxy(s);
    s.proxyPassword.clear();
  });
  EXPECT_FALSE(refused);
  EXPECT_NE(status_.status.find("407 Proxy Authentication Required"), std::string::npos) << status_.status;
}

TEST_F(CddbClientTest, SilentServerTimesOutAfterTheConfiguredSeconds) {
  FakeCddbServer server;
  // Returning true tells the fake that the request is dealt with. As nothing was sent, the
  // connection stays open and silent.
  server.custom = [](const CddbRequest& r, ServerConnection&) { return r.command.rfind("cddb query", 0) == 0; };
  const auto start = Clock::now();
  const Result r = Lookup(server, [](CddbSettings& s) { s.timeoutSeconds = 1; });
  const auto elapsed = Clock::now() - start;
  EXPECT_FALSE(r);
  EXPECT_NE(r.text().find("远程服务器超时"), std::string::npos) << r.text();
  // The lower bound leaves 50 ms of slack below the one second configured; the upper one allows
  // for a slow machine.
  EXPECT_GE(elapsed, 950ms);
  EXPECT_LT(elapsed, 3s);
}

TEST_F(CddbClientTest, ServerClosingMidEntryFailsAtOnceAndStoresNothing) {
  FakeCddbServer server;
  server.queryAnswer = Lines({"200 rock %ID% A / B"});
  // Sends the start of an entry without its "." line and then shuts the connection down, so the
  // client sees the end of the stream in the middle of the text.
  server.custom = [](const CddbRequest& r, ServerConnection& c) {
    if (r.command.rfind("cddb read", 0) != 0) return false;
    c.Send(Lines({"210 rock entry follows", "DTITLE=Half / Entry", "TTITLE0=One"}));
    c.Close();
    return true;
  };
  const auto start = Clock::now();
  // The timeout is far above the 2 seconds allowed below, so passing means the closed connection
  // was noticed and not merely waited out.
  const Result r = Lookup(server, [](CddbSettings& s) { s.timeoutSeconds = 10; });
  EXPECT_FALSE(r);
  EXPECT_LT(Clock::now() - start, 2s);
  // "Half / Entry" would give the title "Entry" if the partial text had been applied to the disc.
  EXPECT_NE(disc_.title, "Entry");
  EXPECT_FALSE(std::filesystem::exists(settings_.storePath));
}

TEST_F(CddbClientTest, StopEndsALookupWithin100Milliseconds) {
  FakeCddbServer server;
  server.custom = [](const CddbRequest& r, ServerConnection&) { return r.command.rfind("cddb query", 0) == 0; };
  // Repeats the setup of Lookup, which has no way to pass a stop token.
  settings_ = LoopbackSettings(dir_.path(), server.port(), kCddbProtocol);
  std::stop_source stop;
  CCddb cddb(disc_, settings_, genres_, &status_, &status_, stop.get_token());
  std::optional<Result> result;
  Clock::time_point returned;
  // Declared after everything it uses, so that on any exit the thread is joined before those
  // objects are destroyed.
  std::jthread lookup([&] {
    result = cddb.QueryRemote();
    returned = Clock::now();
  });
  while (server.Requests().size() < 3) std::this_thread::sleep_for(10ms);
  // Three requests mean that the query has been received. The pause lets the client settle into
  // waiting for the answer before it is stopped.
  std::this_thread::sleep_for(100ms);
  const auto stopped = Clock::now();
  stop.request_stop();
  lookup.join();
  // Reading result and returned without a lock is fine here, because the join comes first.
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
  EXPECT_LT(returned - stopped, 100ms);
}

// ---- a hostile server ----

long PeakRssKb() {
  // ru_maxrss is in kilobytes on Linux and is a peak that never falls, so a difference between two
  // readings shows growth of the peak, not current use.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST_F(CddbClientTest, CategoryThatIsAPathIsStoredAsMisc) {
  FakeCddbServer server;
  server.queryAnswer = Lines({"200 ../../evil %ID% Evil / Disc"});
  server.entry = Lines({"DTITLE=Evil / Disc", "DGENRE=Noise"});
  ASSERT_TRUE(Lookup(server)) << status_.status;
  // The category goes back to the server exactly as received, since the server needs it to find
  // the entry. Only the local copy and the folder name are replaced.
  EXPECT_EQ(Commands(server).back(), "cddb read ../../evil " + id_);
  EXPECT_EQ(disc_.category, "misc");
  EXPECT_EQ(disc_.genre, "Noise");
  const auto files = FilesBelow(dir_.path());
  // The list is sorted, and uppercase B comes before lowercase m.
  ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(files);
  EXPECT_EQ(files[0], "LocalCDDB/BrondelGenres.txt");
  EXPECT_EQ(files[1], "LocalCDDB/misc/" + id_.substr(0, 2) + "TO" + id_.substr(0, 2));
}

// The first round sends a line that never ends in answer to the query; the second sends an entry
// made of endless well-formed lines. Together they cover a limit per line and a limit per entry.
TEST_F(CddbClientTest, EndlessLineAndHugeEntryFailWithBoundedMemory) {
  const long before = PeakRssKb();
  const std::string chunk(64 * 1024, 'A');
  for (const bool endlessLine : {true, false}) {
    SCOPED_TRACE(endlessLine ? "endless line" : "50 MB entry");
    FakeCddbServer server;
    server.queryAnswer = Lines({"200 rock %ID% A / B"});
    server.custom = [&](const CddbRequest& r, ServerConnection& c) {
      if (r.command.rfind(endlessLine ? "cddb query" : "cddb read", 0) != 0) return false;
      c.Send(endlessLine ? "200 rock " : "210 rock entry follows\r\n");
      const std::string line = "TTITLE0=" + std::string(1000, 'x') + "\r\n";
      const std::string& piece = endlessLine ? chunk : line;
      // 50 << 20 is 52428800 bytes, or 800 chunks of 64 KB. Send returns false once the client has
      // hung up, which ends the loop early.
      for (std::size_t sent = 0; sent < (50u << 20); sent += piece.size())
        if (!c.Send(piece)) break;
      return true;
    };
    status_.status.clear();
    const Result r = Lookup(server);
    EXPECT_FALSE(r);
    EXPECT_NE(status_.status.find("无效的服务器响应"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(settings_.storePath));
  }
  // The fake runs in this process and counts too, but it sends the data piece by piece. Keeping a
  // full 50 MB answer would exceed the 16 MB allowed.
  EXPECT_LT(PeakRssKb() - before, 16 * 1024);
}

TEST_F(CddbClientTest, BytesThatAreNotUtf8AndTrackNumbersOutOfRangeGiveACleanEntry) {
  FakeCddbServer server;
  server.queryAnswer = Lines({"200 rock %ID% A / B"});
  // FF and FE never occur in UTF-8. Track 99999999999 does not fit in 32 bits, and TTITLE1 comes
  // last to show that reading goes on after the rejected lines.
  server.entry = Lines({"DTITLE=Bad \xff\xfe / Bytes", "TTITLE0=One", "TTITLE100=Hundred", "TTITLE99999999999=Huge",
                        "TTITLE1=Two"});
  ASSERT_TRUE(Lookup(server)) << status_.status;
  EXPECT_TRUE(IsValidUtf8(disc_.artist));
  EXPECT_EQ(disc_.title, "Bytes");
  EXPECT_EQ(disc_.tracks[0].title, "One");
  EXPECT_EQ(disc_.tracks[1].title, "Two");
  // Neither stray title may end up in another slot, for instance through a wrapped or clamped
  // number.
  for (int i = 2; i < cd::CDInfo::kMaxEntries; ++i) EXPECT_EQ(disc_.tracks[i].title, "") << i;
  const auto hit = LocalStore(settings_).SearchEntry(disc_);
  ASSERT_TRUE(hit);
  const auto text = quaverly::test::ReadTextFile(hit->file);
  EXPECT_TRUE(IsValidUtf8(text));
  // The rejected title must not survive in the stored file either.
  EXPECT_EQ(text.find("Hundred"), std::string::npos);
}

}  // namespace
}  // namespace quaverly::cddb::test
