#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quaverly::cddb::test {

// One accepted connection of the fake server.
class ServerConnection {
 public:
  ServerConnection(int fd, std::stop_token stop) : fd_(fd), stop_(std::move(stop)) {}
  // The next line without "\r\n"; nothing when the peer closed, the server
  // stops or nothing came within `timeout`.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // False once the peer has gone.
  bool Send(std::string_view data);
  bool StopRequested() const { return stop_.stop_requested(); }
  // Waits until the peer closes or the server stops.
  void WaitForClose();
  // Ends the connection at once, whatever was half sent.
  void Close();

 private:
  int fd_;
  std::stop_token stop_;
  std::string buffer_;
};

// A server on 127.0.0.1 (or ::1) at a free port that serves one connection
// at a time on its own thread until it is destroyed.
class LoopbackServer {
 public:
  using Handler = std::function<void(ServerConnection&)>;
  explicit LoopbackServer(Handler handler, bool ipv6 = false);
  ~LoopbackServer();
  int port() const { return port_; }
  int connections() const { return connections_; }

 private:
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  Handler handler_;
  std::jthread thread_;
};

// What the client asked for: the command (decoded from the URL in HTTP
// mode) and, for HTTP, the request line, the headers and the proto value.
struct CddbRequest {
  std::string command;
  std::string requestLine;
  std::vector<std::string> headers;
  std::string proto;  // HTTP's "proto=" value
  std::string Header(std::string_view name) const;
};

// A CDDB server that speaks the CDDB protocol or (with `http`) answers HTTP
// GET requests of the CGI form, scripted by its fields.
class FakeCddbServer {
 public:
  explicit FakeCddbServer(bool http = false, bool ipv6 = false);

  bool http;
  std::string greeting = "201 fake CDDBP server v1.5PL0 ready";
  bool level6 = true;              // accepts "proto 6" / "proto=6"
  std::string queryAnswer;         // the lines after a query; "%ID%" becomes the queried disc id
  std::string entry;               // the lines of the entry sent after "210 ... CD database entry follows"
  std::string httpStatus = "HTTP/1.1 200 OK";
  std::string requiredProxyAuth;   // when set, HTTP requests need this Proxy-Authorization value
  // Handles a request instead of the script when it returns true.
  std::function<bool(const CddbRequest&, ServerConnection&)> custom;
  // Set once the script has answered a "cddb query" (sent, or the peer had gone).
  std::atomic<bool> queryAnswered{false};

  std::vector<CddbRequest> Requests();
  int port() const { return server_.port(); }

 private:
  void Serve(ServerConnection& c);
  void ServeHttp(ServerConnection& c, const std::string& requestLine);
  std::string Answer(const CddbRequest& r);
  void Record(const CddbRequest& r);

  std::mutex mutex_;
  std::vector<CddbRequest> requests_;
  std::string queriedId_;
  LoopbackServer server_;  // last: its thread uses the fields above
};

// "\r\n"-terminated lines.
std::string Lines(const std::vector<std::string>& lines);

}  // namespace quaverly::cddb::test
