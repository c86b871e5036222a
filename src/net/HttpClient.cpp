/*
 * Performs a GET with libcurl's multi interface, in short steps so that a stop request or a silent
 * server can end it. HttpClient::Get configures a handle, drives it in a loop and turns curl's
 * result into a response or an error text, with the kind of failure kept in lastFailure_. The
 * callbacks run inside curl_multi_perform on the same thread; they fill one Transfer and refresh
 * the time the loop checks for silence. They need no lock for that reason.
 */
#include "net/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include "common/Text.h"
#include "net/CurlLibrary.h"

namespace quaverly::net {
namespace {

constexpr const char* kTimedOut = "远程服务器超时";
// The longest single wait, so the silence check still runs about twenty times a second when
// nothing arrives.
constexpr int kSliceMs = 50;

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

// What the callbacks collect for one transfer.
struct Transfer {
  HttpResponse response;
  std::chrono::steady_clock::time_point lastHeard;  // when the server last sent something
  std::size_t maxBody = 0;
  bool tooLarge = false;
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t.lastHeard = std::chrono::steady_clock::now();
  // Tested before appending, so the body does not grow past the limit. With 90 bytes held and a
  // limit of 100, a piece of 20 is refused whole.
  if (t.response.body.size() + n > t.maxBody) {
    t.tooLarge = true;
    return 0;  // ends the transfer with a write error
  }
  t.response.body.append(data, n);
  return n;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t.lastHeard = std::chrono::steady_clock::now();
  std::string line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // Each answer of a redirect chain starts again with its status line.
  if (line.rfind("HTTP/", 0) == 0) {
    t.response.statusLine = line;
    // Dropping the earlier headers leaves those of the last answer only, and restarts the limit of
    // 200 below for each answer.
    t.response.headers.clear();
  } else if (!line.empty()) {
    // A return value other than n makes libcurl abort the transfer.
    if (t.response.headers.size() >= 200) return 0;
    t.response.headers.push_back(std::move(line));
  }
  return n;
}

// Request headers as libcurl sends them, one line at a time.
int OnDebug(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
  // Verbose mode also reports connection notes, received headers and body data; those are ignored.
  if (type != CURLINFO_HEADER_OUT) return 0;
  const auto& sentLine = *static_cast<const std::function<void(const std::string&)>*>(user);
  std::string_view text(data, size);
  while (!text.empty()) {
    // One call can carry several header lines. Without a newline, end is npos and the rest of the
    // text is taken as the last line.
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) {
      // The header name stays visible in the log while the credentials are replaced by a fixed
      // text.
      if (StartsWithIgnoreAsciiCase(line, "Proxy-Authorization:") || StartsWithIgnoreAsciiCase(line, "Authorization:"))
        sentLine(std::string(line.substr(0, line.find(':') + 1)) + " Basic ********");
      else
        sentLine(std::string(line));
    }
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return 0;
}

bool IsHttps(std::string_view url) { return StartsWithIgnoreAsciiCase(url, "https://"); }

std::string BracketedHost(const std::string& host) {
  // "::1" becomes "[::1]", since libcurl would otherwise take a colon for the start of a port.
  // Names without a colon and hosts already in brackets pass unchanged.
  return host.find(':') == std::string::npos || host.front() == '[' ? host : "[" + host + "]";
}

}  // namespace

std::string HttpResponse::Header(std::string_view name) const {
  for (const std::string& h : headers) {
    const std::size_t colon = h.find(':');
    // Equal lengths turn the prefix test into a whole-name comparison, so "Content" does not find
    // "Content-Type". The first matching header wins.
    if (colon == std::string::npos || colon != name.size() ||
        !StartsWithIgnoreAsciiCase(std::string_view(h).substr(0, colon), name))
      continue;
    return std::string(TrimBlanks(std::string_view(h).substr(colon + 1)));
  }
  return {};
}

HttpClient::HttpClient(HttpOptions options, std::stop_token stop)
    : options_(std::move(options)), stop_(std::move(stop)) {}

ResultOf<HttpResponse> HttpClient::Get(const HttpRequest& request) {
  // Reset first, so that the value describes this call and not an earlier one.
  lastFailure_ = HttpFailure::kNone;
  const auto fail = [this](HttpFailure kind, std::string text) {
    lastFailure_ = kind;
    return Result::Error(std::move(text));
  };
  if (stop_.stop_requested()) return fail(HttpFailure::kStopped, kStoppedText);
  // Must precede the first curl call below, because those names are forwarders into the loaded
  // library.
  if (std::string why; !LoadCurl(&why)) return fail(HttpFailure::kOther, "libcurl: " + why);

  const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  const std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return fail(HttpFailure::kOther, kConnectFailedText);
  CURL* h = easy.get();

  Transfer transfer;
  transfer.maxBody = request.maxBody;
  char errorText[CURL_ERROR_SIZE] = {};
  const long timeoutMs = static_cast<long>(options_.timeout.count());
  // Redirects never leave HTTPS once a request started there.
  const char* protocols = IsHttps(request.url) ? "https" : "http,https";

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  // Keeps libcurl from using signals for timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_USERAGENT, request.userAgent.c_str());
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(request.maxRedirects));
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, request.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
  // Covers the time up to the connection; the silence check in the loop takes over only after
  // that.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
  // Refuses a body whose announced length is too large before reading it; OnBody catches those
  // that announce none.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBody));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 requires the certificate to match the host name, in addition to the chain check above.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options_.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options_.caFile.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  if (options_.sentLine) {
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, OnDebug);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, &options_.sentLine);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
  }
  const ProxySettings& proxy = options_.proxy;
  // An empty proxy also keeps libcurl from reading http_proxy and friends.
  const std::string proxyHost = proxy.host.empty() ? std::string() : BracketedHost(proxy.host);
  curl_easy_setopt(h, CURLOPT_PROXY, proxyHost.c_str());
  if (!proxy.host.empty()) {
    curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    curl_easy_setopt(h, CURLOPT_PROXYPORT, static_cast<long>(proxy.port));
    // Credentials are sent only when both parts are set; a user name alone leaves the proxy
    // without authentication.
    if (!proxy.user.empty() && !proxy.password.empty()) {
      curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_BASIC));
      curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxy.user.c_str());
      curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxy.password.c_str());
    }
  }

  curl_multi_add_handle(multi.get(), h);
  // The multi loop waits in slices, and a stop request also wakes it at once.
  const std::stop_callback wake(stop_, [m = multi.get()] { curl_multi_wakeup(m); });
  int running = 1;
  CURLcode code = CURLE_OK;
  // Silence, not a slow but steady answer, is what times out: the clock
  // restarts with the connection and with every piece the server sends.
  transfer.lastHeard = std::chrono::steady_clock::now();
  bool connected = false;
  while (running > 0) {
    if (stop_.stop_requested()) {
      curl_multi_remove_handle(multi.get(), h);
      return fail(HttpFailure::kStopped, kStoppedText);
    }
    curl_off_t connectTime = 0;
    // The connect time stays 0 until the connection stands, so this restarts the silence clock
    // once.
    if (!connected && curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connectTime) == CURLE_OK && connectTime > 0) {
      connected = true;
      transfer.lastHeard = std::chrono::steady_clock::now();
    }
    if (connected && std::chrono::steady_clock::now() - transfer.lastHeard > options_.timeout) {
      curl_multi_remove_handle(multi.get(), h);
      return fail(HttpFailure::kTimedOut, kTimedOut);
    }
    // Leaving the loop on a multi error normally means no completion message, which is reported
    // below as a failed connection.
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
    // A finished transfer skips the wait and is not held up for a slice.
    if (running > 0 && curl_multi_poll(multi.get(), nullptr, 0, kSliceMs, nullptr) != CURLM_OK) break;
  }
  int left = 0;
  bool done = false;
  // The result has to be read before the handle is removed, as removal discards its pending
  // messages.
  while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) {
      code = msg->data.result;
      done = true;
    }
  curl_multi_remove_handle(multi.get(), h);
  if (!done) return fail(HttpFailure::kOther, kConnectFailedText);

  // Comes before the general handling because a stop by OnBody appears as a write error and would
  // otherwise be reported as a connection failure.
  if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED) return fail(HttpFailure::kTooLarge, kInvalidAnswerText);
  if (code == CURLE_OPERATION_TIMEDOUT) return fail(HttpFailure::kTimedOut, kTimedOut);
  if (code != CURLE_OK) {
    // The buffer holds details of this transfer; the general text for the code is used when
    // libcurl left it empty.
    const std::string detail = errorText[0] ? errorText : curl_easy_strerror(code);
    switch (code) {
      case CURLE_TOO_MANY_REDIRECTS:
        return fail(HttpFailure::kTooManyRedirects, detail);
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_SSL_CACERT_BADFILE:
        return fail(HttpFailure::kTls, std::string(kConnectFailedText) + " " + detail);
      default:
        return fail(HttpFailure::kConnect, std::string(kConnectFailedText) + " " + detail);
    }
  }
  // HTTP errors such as 404 or 503 also arrive here as successful transfers, and the caller
  // decides by status.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  const char* url = nullptr;
  // After redirects this is the final address. The string belongs to the easy handle, so it is
  // copied before the handle goes.
  if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) transfer.response.url = url;
  // A member of a local variable is not moved implicitly, so without std::move the whole body
  // would be copied.
  return std::move(transfer.response);
}

std::string UserAgent(std::string_view contact) {
  std::string clean;
  for (const char c : contact)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) clean += c;
  clean = std::string(TrimBlanks(clean));
  std::string agent = "Quaverly/" QUAVERLY_VERSION;
  if (!clean.empty()) agent += " ( " + clean + " )";
  return agent;
}

}  // namespace quaverly::net
