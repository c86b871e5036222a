#pragma once
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/Result.h"

namespace quaverly::net {

// The user's texts for what every remote exchange can end in (CDDB,
// MusicBrainz, covers), so the clients word them alike.
inline constexpr const char* kStoppedText = "已停止";
inline constexpr const char* kConnectFailedText = "连接失败";
inline constexpr const char* kInvalidAnswerText = "无效的服务器响应";

// An HTTP proxy; an empty host means a direct connection (proxy variables of
// the environment are ignored, so only the settings decide).
struct ProxySettings {
  std::string host;
  int port = 80;
  std::string user;      // with a password: sent as Basic credentials
  std::string password;
};

// What holds for every request of one client.
struct HttpOptions {
  // Connecting, and any silence of the server, may last this long.
  std::chrono::milliseconds timeout{std::chrono::seconds(20)};
  ProxySettings proxy;
  // Certificates to trust instead of the system's (tests name their own).
  std::filesystem::path caFile;
  // Gets each request line and header as sent, credentials masked (for a
  // debug log).
  std::function<void(const std::string&)> sentLine;
};

struct HttpRequest {
  std::string url;
  std::string userAgent;
  bool followRedirects = false;  // when false, a 3xx answer is returned as it is
  int maxRedirects = 5;
  bool http10 = false;
  std::size_t maxBody = 1 << 20;  // a longer answer fails
};

struct HttpResponse {
  long status = 0;
  std::string statusLine;            // of the final answer, e.g. "HTTP/1.1 200 OK"
  std::vector<std::string> headers;  // of the final answer, without the status line
  std::string body;
  std::string url;                   // where the answer came from, after redirects
  // The value of the first header `name` (case-insensitive); empty if none.
  std::string Header(std::string_view name) const;
};

enum class HttpFailure { kNone, kConnect, kTimedOut, kStopped, kTooLarge, kTooManyRedirects, kTls, kOther };

// GET requests over libcurl: HTTP and HTTPS (the system's certificates or
// the named CA file, peers always verified), bounded redirects, a proxy,
// a time-out on silence and a size cap. A stop request ends a transfer
// within 50 ms.
class HttpClient {
 public:
  explicit HttpClient(HttpOptions options, std::stop_token stop = {});

  // Any status the server gives is a success here; a transport failure is
  // an error whose kind lastFailure() names.
  ResultOf<HttpResponse> Get(const HttpRequest& request);
  HttpFailure lastFailure() const { return lastFailure_; }

 private:
  HttpOptions options_;
  std::stop_token stop_;
  HttpFailure lastFailure_ = HttpFailure::kNone;
};

// "Quaverly/<version> ( <contact> )", or without the brackets when there is
// no contact; control characters are dropped so a setting cannot add headers.
std::string UserAgent(std::string_view contact);

}  // namespace quaverly::net
