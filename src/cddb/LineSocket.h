#pragma once
#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/Result.h"

namespace quaverly::cddb {

// A TCP connection that reads text lines, for the CDDB protocol.
// Every wait is bounded by the time-out and sliced so that a stop request
// ends it within a slice; a line longer than the cap is an error, so a
// server cannot make the client hold more than that.
class LineSocket {
 public:
  static constexpr std::size_t kMaxLine = 64 * 1024;
  static constexpr std::chrono::milliseconds kSlice{50};

  enum class Status { kLine, kTimedOut, kClosed, kError, kTooLong, kStopped };

  LineSocket(std::stop_token stop, std::chrono::milliseconds timeout);
  ~LineSocket();
  LineSocket(const LineSocket&) = delete;
  LineSocket& operator=(const LineSocket&) = delete;

  // Resolves `host` (IPv4 or IPv6) and connects to the first address that
  // answers within the time-out. The error text carries the errno value.
  Result Connect(const std::string& host, int port);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // The next line without its "\r\n"; waits while the server is silent, up
  // to the time-out.
  Status ReadLine(std::string& line);
  // Sends every byte, or fails.
  bool Send(std::string_view data);

  bool StopRequested() const { return stop_.stop_requested(); }

 private:
  // Waits for `events` on the socket: 1 ready, 0 timed out, -1 stopped or failed.
  int Wait(short events, std::chrono::steady_clock::time_point deadline);

  std::stop_token stop_;
  std::chrono::milliseconds timeout_;
  int fd_ = -1;
  std::string buffer_;  // bytes received after the last line
  bool stopped_ = false;
};

}  // namespace quaverly::cddb
