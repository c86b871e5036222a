/*
 * Fetches a disc's checksum entry over HTTP and turns the binary answer into one list of track
 * checksums per chunk. LookUp builds the address from the disc's ids, sorts out replies that hold
 * no entry and hands the body to ParseAnswer, which accepts it only when each chunk repeats those
 * ids. Failures come back as an outcome with a reason text rather than as an error. Settings::Read
 * takes the switch and the server address from the ini file.
 */
#include <algorithm>
#include <cctype>

#include "accuraterip/AccurateRip.h"
#include "common/Bytes.h"
#include "common/PrivateProfile.h"
#include "common/Text.h"
#include "net/HttpClient.h"

namespace quaverly::accuraterip {
namespace {

// One byte of track count, then id1, id2 and the freedb id as little-endian 32-bit values: 1 + 3 *
// 4.
constexpr std::size_t kChunkHeader = 13;
// One confidence byte and two 32-bit sums: 1 + 4 + 4.
constexpr std::size_t kEntrySize = 9;
// Real entries hold a few dozen chunks; anything near this is not an answer.
constexpr std::size_t kMaxAnswer = 1 << 20;

Result Invalid() { return Result::Error(net::kInvalidAnswerText); }

bool LooksLikeWebPage(const net::HttpResponse& r) {
  if (r.Header("Content-Type").find("text/html") != std::string::npos) return true;
  const auto first = std::find_if(r.body.begin(), r.body.end(), [](char c) { return !std::isspace(static_cast<unsigned char>(c)); });
  // A page sent without that header is known by its first character other than white space.
  return first != r.body.end() && *first == '<';
}

}  // namespace

ResultOf<std::vector<Pressing>> ParseAnswer(std::span<const uint8_t> bytes, const DiscIds& ids) {
  // A negative count would become a huge size in the cast below.
  if (ids.audioTracks <= 0) return Invalid();
  const std::size_t chunkSize = kChunkHeader + kEntrySize * static_cast<std::size_t>(ids.audioTracks);
  // With 12 tracks a chunk has 13 + 9 * 12 = 121 bytes, so 242 bytes are two pressings and 243 are
  // refused.
  if (bytes.empty() || bytes.size() % chunkSize != 0) return Invalid();
  std::vector<Pressing> pressings;
  for (std::size_t at = 0; at < bytes.size(); at += chunkSize) {
    const uint8_t* p = bytes.data() + at;
    if (p[0] != ids.audioTracks || LoadLe32(p + 1) != ids.id1 || LoadLe32(p + 5) != ids.id2 || LoadLe32(p + 9) != ids.freedb)
      return Invalid();
    Pressing pressing;
    for (const uint8_t* e = p + kChunkHeader; e < p + chunkSize; e += kEntrySize)
      pressing.tracks.push_back({e[0], LoadLe32(e + 1), LoadLe32(e + 5)});
    pressings.push_back(std::move(pressing));
  }
  return pressings;
}

DatabaseAnswer LookUp(net::HttpClient& http, std::string_view server, const DiscIds& ids, std::stop_token stop) {
  DatabaseAnswer answer;
  if (stop.stop_requested()) {
    answer.reason = net::kStoppedText;
    return answer;
  }
  net::HttpRequest request;
  request.url = std::string(server) + "/" + DatabasePath(ids);
  request.userAgent = net::UserAgent("");
  request.followRedirects = true;
  request.maxBody = kMaxAnswer;
  const auto response = http.Get(request);
  if (!response) {
    answer.reason = response.text();
    return answer;
  }
  // Web pages must be caught before the parsing below, which would refuse them and leave the
  // outcome at "could not check".
  if (response->status == 404 || (response->status == 200 && LooksLikeWebPage(*response))) {
    answer.outcome = LookupOutcome::kNotInDatabase;
    return answer;
  }
  if (response->status != 200) {
    answer.reason = response->statusLine.empty() ? net::kInvalidAnswerText : response->statusLine;
    return answer;
  }
  const std::string& body = response->body;
  auto pressings = ParseAnswer({reinterpret_cast<const uint8_t*>(body.data()), body.size()}, ids);
  if (!pressings) {
    answer.reason = pressings.text();
    return answer;
  }
  answer.outcome = LookupOutcome::kFound;
  answer.pressings = std::move(pressings).value();
  return answer;
}

Settings Settings::Read(const PrivateProfile& ini) {
  Settings s;
  s.lookup = ini.GetInt(kSection, "Lookup", 1) != 0;
  std::string server = ini.GetString(kSection, "Server", s.server);
  while (!server.empty() && server.back() == '/') server.pop_back();
  // Without one of these schemes, or when empty, the entry is ignored and the default server
  // stays.
  if (StartsWithIgnoreAsciiCase(server, "http://") || StartsWithIgnoreAsciiCase(server, "https://")) s.server = server;
  return s;
}

}  // namespace quaverly::accuraterip
