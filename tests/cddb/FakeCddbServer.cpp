/*
 * Plays a CDDB server on a loopback port, speaking either the line protocol or HTTP.
 * LoopbackServer accepts connections on its own thread and passes each to a handler, which
 * FakeCddbServer points at Serve. Serve records a request, offers it to the custom hook and
 * otherwise sends what Answer makes of the configured texts. Requests are shared with the test
 * thread under a mutex. Waits are cut into 50 ms polls, so that the destructor can stop and join
 * the thread promptly.
 */
#include "FakeCddbServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace quaverly::cddb::test {
namespace {

using Clock = std::chrono::steady_clock;

// Turns + into a space and %XX into one byte: "cddb+query" becomes "cddb query" and "%7E" becomes
// "~". A % without two characters after it is copied as it is.
std::string UrlDecode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The value of `key` in the query of a request target.
std::string QueryParam(std::string_view target, std::string_view key) {
  const std::size_t q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view query = target.substr(q + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // The "=" belongs to the comparison, so a longer key that merely begins with this one does not
    // match.
    if (pair.substr(0, key.size() + 1) == std::string(key) + "=") return UrlDecode(pair.substr(key.size() + 1));
    // On the last pair amp is npos, and npos + 1 wraps to 0. Without this break nothing would be
    // removed and the loop would not end.
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

}  // namespace

// An empty string as the last element yields a bare line end, which is how the HTTP answers close
// their header.
std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// Returns one line without its line end. Bytes received past it stay in buffer_ for the next call.
// The result is empty on timeout, stop, error or a closed connection, even if part of a line has
// arrived.
std::optional<std::string> ServerConnection::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const std::size_t nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (stop_.stop_requested() || Clock::now() >= deadline) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char chunk[4096];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

bool ServerConnection::Send(std::string_view data) {
  while (!data.empty()) {
    if (stop_.stop_requested()) return false;
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the test program. MSG_DONTWAIT keeps a large piece from blocking past a stop request; the
    // rest is sent on the next round.
    const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void ServerConnection::WaitForClose() {
  while (!stop_.stop_requested()) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char chunk[4096];
    if (::recv(fd_, chunk, sizeof chunk, 0) <= 0) return;
  }
}

// Only shuts the connection down. The accept loop owns the descriptor and closes it after the
// handler returns, so closing it here would close it twice.
void ServerConnection::Close() { ::shutdown(fd_, SHUT_RDWR); }

// The port is left at 0, so the system picks a free one, and getsockname then reads it back into
// port_.
LoopbackServer::LoopbackServer(Handler handler, bool ipv6) : handler_(std::move(handler)) {
  listenFd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_storage addr{};
  socklen_t size;
  if (ipv6) {
    auto& a6 = reinterpret_cast<sockaddr_in6&>(addr);
    a6.sin6_family = AF_INET6;
    a6.sin6_addr = in6addr_loopback;
    size = sizeof a6;
  } else {
    auto& a4 = reinterpret_cast<sockaddr_in&>(addr);
    a4.sin_family = AF_INET;
    a4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size = sizeof a4;
  }
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), size) != 0 ||
      ::listen(listenFd_, 4) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
    if (listenFd_ >= 0) ::close(listenFd_);
    throw std::runtime_error(ipv6 ? "cannot listen on ::1" : "cannot listen on 127.0.0.1");
  }
  port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6&>(addr).sin6_port : reinterpret_cast<sockaddr_in&>(addr).sin_port);
  // Started last, when listenFd_ and port_ are set. The handler runs on this same thread, so
  // connections are served one after another and further clients wait in the backlog.
  thread_ = std::jthread([this](std::stop_token stop) {
    while (!stop.stop_requested()) {
      pollfd p{listenFd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++connections_;
      ServerConnection connection(fd, stop);
      handler_(connection);
      ::close(fd);
    }
  });
}

LoopbackServer::~LoopbackServer() {
  // The thread has to be joined before the listening socket is closed, because it still polls that
  // descriptor.
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  ::close(listenFd_);
}

// Compares names case-sensitively and returns the first match without leading spaces. A missing
// header gives an empty string, the same as an empty one.
std::string CddbRequest::Header(std::string_view name) const {
  for (const std::string& h : headers)
    if (h.size() > name.size() && h.compare(0, name.size(), name) == 0 && h[name.size()] == ':') {
      std::string value = h.substr(name.size() + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      return value;
    }
  return {};
}

// The handler captures this, so the object must stay at its address while the server runs.
FakeCddbServer::FakeCddbServer(bool httpMode, bool ipv6)
    : http(httpMode), server_([this](ServerConnection& c) { Serve(c); }, ipv6) {}

std::vector<CddbRequest> FakeCddbServer::Requests() {
  // Returns a copy made under the lock, as the server thread may append at any moment.
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeCddbServer::Record(const CddbRequest& r) {
  std::lock_guard lock(mutex_);
  requests_.push_back(r);
}

std::string FakeCddbServer::Answer(const CddbRequest& r) {
  const std::string& cmd = r.command;
  if (cmd.rfind("cddb hello", 0) == 0) return Lines({"200 Hello and welcome user@host running Quaverly"});
  // Tested before the general "proto " case, so level6 = false refuses level 6 alone and "proto 5"
  // is still accepted.
  if (cmd == "proto 6") return Lines({level6 ? "201 OK, CDDB protocol level now: 6" : "501 Illegal protocol level."});
  if (cmd.rfind("proto ", 0) == 0) return Lines({"201 OK, CDDB protocol level now: " + cmd.substr(6)});
  if (cmd.rfind("cddb query ", 0) == 0) {
    std::string answer = queryAnswer;
    // "cddb query " has 11 characters, and the id after it has 8.
    const std::string id = cmd.substr(11, 8);
    for (std::size_t at; (at = answer.find("%ID%")) != std::string::npos;) answer.replace(at, 4, id);
    return answer;
  }
  if (cmd.rfind("cddb read ", 0) == 0) {
    const std::string rest = cmd.substr(10);
    // The terminator is added here, so entry holds only the content lines.
    return Lines({"210 " + rest + " CD database entry follows (until terminating `.')"}) + entry + ".\r\n";
  }
  return Lines({"500 Unrecognized command."});
}

void FakeCddbServer::Serve(ServerConnection& c) {
  if (http) {
    if (const auto line = c.ReadLine()) ServeHttp(c, *line);
    return;
  }
  if (!c.Send(greeting + "\r\n")) return;
  while (const auto line = c.ReadLine()) {
    CddbRequest r;
    r.command = *line;
    // Recorded before any answer, so a test can see a request that its hook leaves unanswered.
    Record(r);
    // A hook returning true has taken over the request; the loop then waits for the next line or
    // for the client to close.
    if (custom && custom(r, c)) continue;
    if (r.command == "quit") return;
    const bool sent = c.Send(Answer(r));
    if (r.command.rfind("cddb query", 0) == 0) queryAnswered = true;
    if (!sent) return;
  }
}

void FakeCddbServer::ServeHttp(ServerConnection& c, const std::string& requestLine) {
  CddbRequest r;
  r.requestLine = requestLine;
  while (const auto header = c.ReadLine()) {
    if (header->empty()) break;
    r.headers.push_back(*header);
  }
  // The target lies between the first and the last space of "GET target HTTP/1.0". It may be a
  // path or a full proxy URL, since QueryParam looks only after the "?".
  const std::size_t sp1 = requestLine.find(' '), sp2 = requestLine.rfind(' ');
  const std::string target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  r.command = QueryParam(target, "cmd");
  r.proto = QueryParam(target, "proto");
  Record(r);
  // A refused request has already been recorded, but neither the hook nor Answer gets to see it.
  if (!requiredProxyAuth.empty() && r.Header("Proxy-Authorization") != requiredProxyAuth) {
    c.Send(Lines({"HTTP/1.0 407 Proxy Authentication Required", "Proxy-Authenticate: Basic realm=\"test\"", ""}));
    return;
  }
  if (custom && custom(r, c)) return;
  // HTTP has no proto command, so the refusal of level 6 is given in reply to whichever command
  // asks for it.
  std::string body = (!level6 && r.proto == "6") ? Lines({"501 Illegal protocol level."}) : Answer(r);
  c.Send(Lines({httpStatus, "Content-Type: text/plain", ""}) + body);
  if (r.command.rfind("cddb query", 0) == 0) queryAnswered = true;
}

}  // namespace quaverly::cddb::test
