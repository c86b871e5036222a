/*
 * Runs a non-blocking TCP socket behind calls that look blocking. Connect and Send try the system
 * call first and wait only when it cannot finish at once; ReadLine serves lines from buffer_ and
 * waits only when no whole line is there. These waits go through Wait, which polls in short slices
 * so that a stop request is noticed. Connect comes first, and it drops whatever an earlier
 * connection left in the buffer.
 */
#include "cddb/LineSocket.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quaverly::cddb {
namespace {

using Clock = std::chrono::steady_clock;

struct AddrInfoDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

}  // namespace

LineSocket::LineSocket(std::stop_token stop, std::chrono::milliseconds timeout)
    : stop_(std::move(stop)), timeout_(timeout) {}

LineSocket::~LineSocket() { Close(); }

void LineSocket::Close() {
  if (fd_ >= 0) ::close(fd_);  // nothing was written that a close could lose
  fd_ = -1;
  buffer_.clear();
}

int LineSocket::Wait(short events, Clock::time_point deadline) {
  for (;;) {
    if (stop_.stop_requested()) {
      // Lets callers tell a stop from a failed poll, as both return -1.
      stopped_ = true;
      return -1;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return 0;
    pollfd p{fd_, events, 0};
    // With 120 ms left and nothing happening, the sleeps are about 50, 50 and 20 ms, with the stop
    // request checked before each.
    const int n = ::poll(&p, 1, static_cast<int>(std::min(left, kSlice).count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n > 0) return 1;
  }
}

Result LineSocket::Connect(const std::string& host, int port) {
  Close();
  stopped_ = false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* raw = nullptr;
  const std::string service = std::to_string(port);
  const int gai = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &raw);
  // The resolver has its own error codes; only EAI_SYSTEM means that errno holds the reason.
  if (gai != 0) return Result::Error(std::to_string(gai == EAI_SYSTEM ? errno : gai));
  const std::unique_ptr<addrinfo, AddrInfoDeleter> list(raw);
  int lastError = ECONNREFUSED;
  // One deadline covers all addresses, so a slow first one leaves less time for the next.
  const Clock::time_point deadline = Clock::now() + timeout_;
  for (const addrinfo* a = list.get(); a; a = a->ai_next) {
    fd_ = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd_ < 0) {
      lastError = errno;
      continue;
    }
    if (::connect(fd_, a->ai_addr, a->ai_addrlen) == 0) return Result::Ok();
    if (errno == EINPROGRESS) {
      const int ready = Wait(POLLOUT, deadline);
      int error = 0;
      socklen_t size = sizeof error;
      // A writable socket only means that the attempt is over; SO_ERROR tells whether it
      // succeeded.
      if (ready == 1 && ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
        const int on = 1, bufferSize = 32768;
        // Both are tuning only; a refusal changes nothing we rely on.
        (void)::setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        (void)::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
        return Result::Ok();
      }
      lastError = ready == 0 ? ETIMEDOUT : ready < 0 ? (stopped_ ? ECANCELED : errno) : (error ? error : errno);
    } else {
      lastError = errno;
    }
    // lastError is taken before this, since closing may change errno.
    Close();
    if (stopped_) break;
  }
  return Result::Error(std::to_string(lastError));
}

LineSocket::Status LineSocket::ReadLine(std::string& line) {
  line.clear();
  Clock::time_point deadline = Clock::now() + timeout_;
  // Bytes before this index are known to hold no newline, so only new ones are searched.
  std::size_t scanned = 0;
  for (;;) {
    const std::size_t nl = buffer_.find('\n', scanned);
    if (nl != std::string::npos) {
      if (nl > kMaxLine) return Status::kTooLong;
      line.assign(buffer_, 0, nl);
      // Bytes after the newline stay for the next call, which may then return a line without
      // touching the socket.
      buffer_.erase(0, nl + 1);
      std::erase(line, '\r');
      return Status::kLine;
    }
    if (buffer_.size() > kMaxLine) return Status::kTooLong;
    scanned = buffer_.size();
    if (fd_ < 0) return Status::kError;
    const int ready = Wait(POLLIN, deadline);
    if (ready == 0) return Status::kTimedOut;
    if (ready < 0) return stopped_ ? Status::kStopped : Status::kError;
    char chunk[16384];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return Status::kError;
    if (n == 0) return Status::kClosed;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    // The time-out counts silence, as a slow but steady server is fine.
    deadline = Clock::now() + timeout_;
  }
}

bool LineSocket::Send(std::string_view data) {
  // Unlike the one in ReadLine, this deadline covers the whole send and is not renewed by
  // progress.
  const Clock::time_point deadline = Clock::now() + timeout_;
  while (!data.empty()) {
    if (fd_ < 0) return false;
    // MSG_NOSIGNAL makes a connection closed by the peer show as an error here instead of raising
    // SIGPIPE, which ends the process by default.
    const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && Wait(POLLOUT, deadline) == 1) continue;
    return false;
  }
  return true;
}

}  // namespace quaverly::cddb
