/*
 * Runs HttpClient against servers on the loopback address: scripted plain ones, one of them
 * playing a proxy, and an openssl server for TLS. The failure tests look at lastFailure() after
 * Get, because the reason is kept in the client while the result carries the text. Two tests also
 * bound the time a request may take, on the steady clock, and one bounds memory.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "ScriptedHttpServer.h"
#include "TlsTestServer.h"
#include "net/HttpClient.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace quaverly::net::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using cddb::test::ServerConnection;

// Leaves followRedirects at its default, with which a redirect is returned as the answer itself.
HttpRequest Request(const std::string& url) {
  HttpRequest r;
  r.url = url;
  r.userAgent = UserAgent("mia@example.org");
  return r;
}

TEST(HttpClientTest, GetsAnAnswerAndSendsTheUserAgent) {
  ScriptedHttpServer server([](const std::string&, ServerConnection& c) {
    Answer(c, "200 OK", "{\"ok\":true}", "Content-Type: application/json\r\n");
  });
  HttpClient client({});
  auto answer = client.Get(Request(server.Url("/ws/2/discid/abc?fmt=json")));
  ASSERT_TRUE(answer) << answer.text();
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(answer->body, "{\"ok\":true}");
  // The server sends "Content-Type", so this also shows that the answer's Header ignores case.
  EXPECT_EQ(answer->Header("content-type"), "application/json");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].line, "GET /ws/2/discid/abc?fmt=json HTTP/1.1");
  EXPECT_EQ(requests[0].Header("User-Agent"), "Quaverly/" QUAVERLY_VERSION " ( mia@example.org )");
}

TEST(HttpClientTest, UserAgentCarriesTheContactWithoutControlCharacters) {
  const std::string base = "Quaverly/" QUAVERLY_VERSION;
  // A contact of blanks counts as none. CR and LF are dropped rather than replaced, so the text
  // behind them joins the contact directly and stays within the one header line.
  const std::pair<std::string, std::string> cases[] = {
      {"mia@example.org", base + " ( mia@example.org )"},
      {"", base},
      {"  ", base},
      {"mia@example.org\r\nX-Evil: 1", base + " ( mia@example.orgX-Evil: 1 )"},
  };
  for (const auto& [contact, expected] : cases) EXPECT_EQ(UserAgent(contact), expected) << contact;
}

TEST(HttpClientTest, RedirectsAreFollowedWithinTheBoundOrReturnedAsTheyAre) {
  ScriptedHttpServer server([](const std::string& target, ServerConnection& c) {
    if (target == "/cover") return Answer(c, "307 Temporary Redirect", "", "Location: /elsewhere/front.jpg\r\n");
    if (target == "/loop") return Answer(c, "302 Found", "", "Location: /loop\r\n");
    Answer(c, "200 OK", "JPEG");
  });
  HttpClient client({});
  HttpRequest follow = Request(server.Url("/cover"));
  follow.followRedirects = true;
  auto followed = client.Get(follow);
  ASSERT_TRUE(followed) << followed.text();
  EXPECT_EQ(followed->body, "JPEG");
  // The Location is only a path, so the client has to complete it with the server's address; url
  // holds the place finally reached.
  EXPECT_EQ(followed->url, server.Url("/elsewhere/front.jpg"));

  auto kept = client.Get(Request(server.Url("/cover")));
  ASSERT_TRUE(kept) << kept.text();
  EXPECT_EQ(kept->status, 307);
  EXPECT_EQ(kept->Header("Location"), "/elsewhere/front.jpg");

  HttpRequest loop = Request(server.Url("/loop"));
  loop.followRedirects = true;
  loop.maxRedirects = 3;
  // The server keeps the requests of the earlier parts, so only the growth from here on belongs to
  // the loop.
  const std::size_t before = server.Requests().size();
  EXPECT_FALSE(client.Get(loop));
  EXPECT_EQ(client.lastFailure(), HttpFailure::kTooManyRedirects);
  // The first request and the three redirects allowed; the next Location is not asked for.
  EXPECT_EQ(server.Requests().size() - before, 1u + 3u);
}

// On Linux ru_maxrss is in KiB and is the highest value so far, which never falls. A difference of
// two calls is therefore the growth of the peak, not the memory in use.
long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(HttpClientTest, AnswerOverTheLimitFailsWithBoundedMemory) {
  const std::string chunk(64 * 1024, 'x');
  // With a Content-Length the client can see at once that the body is too large. Without one the
  // body ends when the connection closes, so the size shows only as the bytes arrive.
  for (const bool announced : {true, false}) {
    SCOPED_TRACE(announced ? "with Content-Length" : "without");
    ScriptedHttpServer server([&](const std::string&, ServerConnection& c) {
      c.Send(announced ? "HTTP/1.1 200 OK\r\nContent-Length: 52428800\r\n\r\n" : "HTTP/1.0 200 OK\r\n\r\n");
      // Up to 800 chunks of 64 KiB make the 52,428,800 bytes announced; a failed Send ends the
      // loop early.
      for (std::size_t sent = 0; sent < (50u << 20); sent += chunk.size())
        if (!c.Send(chunk)) break;
    });
    const long before = PeakRssKb();
    HttpClient client({});
    HttpRequest r = Request(server.Url("/huge"));
    r.maxBody = 256 * 1024;
    EXPECT_FALSE(client.Get(r));
    EXPECT_EQ(client.lastFailure(), HttpFailure::kTooLarge);
    // 16 MiB lies well above the 256 KiB limit, leaving room for the client and for the server in
    // the same process, and well below the 50 MiB body.
    EXPECT_LT(PeakRssKb() - before, 16 * 1024);
  }
}

TEST(HttpClientTest, SilentServerTimesOut) {
  ScriptedHttpServer server([](const std::string&, ServerConnection& c) {
    // Promises ten bytes, sends three and keeps the connection open, so the timeout has to end the
    // request in the middle of the body.
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
    c.WaitForClose();
  });
  HttpOptions options;
  options.timeout = 1s;
  HttpClient client(options);
  const auto start = Clock::now();
  auto answer = client.Get(Request(server.Url("/slow")));
  const auto elapsed = Clock::now() - start;
  EXPECT_FALSE(answer);
  EXPECT_EQ(client.lastFailure(), HttpFailure::kTimedOut);
  EXPECT_EQ(answer.text(), "远程服务器超时");
  EXPECT_GE(elapsed, 950ms);
  EXPECT_LT(elapsed, 4s);
}

TEST(HttpClientTest, StopEndsARequestWithin100Milliseconds) {
  // Atomic because the server's thread sets it while the test's thread waits for it.
  std::atomic<bool> asked{false};
  ScriptedHttpServer server([&](const std::string&, ServerConnection& c) {
    asked = true;
    c.WaitForClose();
  });
  std::stop_source stop;
  HttpClient client({}, stop.get_token());
  // Stays empty until Get has returned. ok and returned are plain variables written by the request
  // thread, and may be read here only after join.
  std::optional<bool> ok;
  Clock::time_point returned;
  std::jthread request([&] {
    ok = client.Get(Request(server.Url("/silent"))).ok();
    returned = Clock::now();
  });
  while (!asked) std::this_thread::sleep_for(10ms);
  // The request has arrived by now; the pause gives the client time to be waiting for the answer
  // when the stop comes.
  std::this_thread::sleep_for(200ms);
  const auto stopped = Clock::now();
  stop.request_stop();
  request.join();
  ASSERT_TRUE(ok);
  EXPECT_FALSE(*ok);
  EXPECT_EQ(client.lastFailure(), HttpFailure::kStopped);
  // returned is taken right after Get in its own thread, so the time join needs is not counted.
  EXPECT_LT(returned - stopped, 100ms);
}

TEST(HttpClientTest, ProxyGetsTheFullUrlAndBasicCredentials) {
  ScriptedHttpServer proxy([](const std::string&, ServerConnection& c) { Answer(c, "200 OK", "via proxy"); });
  HttpOptions options;
  options.proxy = {"127.0.0.1", proxy.port(), "mia", "pä:ss"};
  HttpClient client(options);
  // The host in this URL is not contacted: the proxy answers itself, and its script ignores the
  // target.
  auto answer = client.Get(Request("http://musicbrainz.example.org/ws/2/discid/x"));
  ASSERT_TRUE(answer) << answer.text();
  EXPECT_EQ(answer->body, "via proxy");
  const auto requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].line, "GET http://musicbrainz.example.org/ws/2/discid/x HTTP/1.1");
  // Basic credentials are split at the first colon, so the password may contain one. The ä is
  // encoded as its two UTF-8 bytes.
  EXPECT_EQ(requests[0].Header("Proxy-Authorization"), "Basic bWlhOnDDpDpzcw==");  // "mia:pä:ss"
}

TEST(HttpClientTest, HttpsWithTheTrustedTestCertificateAndNotWithout) {
  if (!quaverly::test::HaveProgram("openssl")) GTEST_SKIP() << "openssl is not installed";
  quaverly::test::TempDir dir;
  quaverly::test::WriteTextFile(dir.path() / "front.jpg", "JPEG bytes");
  TlsTestServer server(dir.path());
  ASSERT_TRUE(server.running());
  const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/front.jpg";

  HttpOptions trusting;
  // The certificate is self-signed, so it serves as its own authority here.
  trusting.caFile = server.certificate();
  HttpClient client(trusting);
  auto answer = client.Get(Request(url));
  ASSERT_TRUE(answer) << answer.text();
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "JPEG bytes");

  // Same server and URL, but without caFile the self-signed certificate has no trusted issuer, and
  // the request must fail in TLS.
  HttpClient systemOnly({});
  EXPECT_FALSE(systemOnly.Get(Request(url)));
  EXPECT_EQ(systemOnly.lastFailure(), HttpFailure::kTls);
}

}  // namespace
}  // namespace quaverly::net::test
