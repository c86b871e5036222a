/*
 * Records each request it reads and passes the target to the test's script, which writes the
 * answer. Serve runs on the thread of server_ while the test calls Requests, so mutex_ guards
 * requests_. A request is stored before the script runs, so a client that has its answer finds the
 * request already listed.
 */
#pragma once
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "FakeCddbServer.h"

namespace quaverly::net::test {

using cddb::test::LoopbackServer;
using cddb::test::ServerConnection;

struct SeenRequest {
  std::string line;
  std::vector<std::string> headers;
  std::chrono::steady_clock::time_point at;  // when it arrived
  std::string Header(std::string_view name) const {
    // Compares the name with its case and skips the colon and one space; a header that was not
    // sent gives an empty string.
    for (const std::string& h : headers)
      if (h.size() > name.size() && h.compare(0, name.size(), name) == 0 && h[name.size()] == ':')
        return h.substr(name.size() + 2);
    return {};
  }
};

// An HTTP server on 127.0.0.1 whose answers a test scripts per request target.
class ScriptedHttpServer {
 public:
  using Script = std::function<void(const std::string& target, ServerConnection&)>;
  explicit ScriptedHttpServer(Script script)
      : script_(std::move(script)), server_([this](ServerConnection& c) { Serve(c); }) {}

  std::string Url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + target;
  }
  int port() const { return server_.port(); }
  std::vector<SeenRequest> Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void Serve(ServerConnection& c) {
    const auto line = c.ReadLine();
    if (!line) return;
    SeenRequest r{*line, {}, std::chrono::steady_clock::now()};
    while (const auto header = c.ReadLine()) {
      if (header->empty()) break;
      r.headers.push_back(*header);
    }
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(r);
    }
    // The target lies between the first and the last space: "GET /cover HTTP/1.1" has them at 3
    // and 10, which gives "/cover".
    const std::size_t sp1 = line->find(' '), sp2 = line->rfind(' ');
    script_(line->substr(sp1 + 1, sp2 - sp1 - 1), c);
  }

  Script script_;
  std::mutex mutex_;
  std::vector<SeenRequest> requests_;
  LoopbackServer server_;  // last: its thread uses the fields above
};

// Sends a whole answer with its length and closes.
inline void Answer(ServerConnection& c, const std::string& status, const std::string& body,
                   const std::string& extraHeaders = {}) {
  // extraHeaders must be whole lines ending in \r\n, since the blank line follows directly.
  c.Send("HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body);
}

}  // namespace quaverly::net::test
