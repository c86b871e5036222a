#include "cli/Interrupt.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace quaverly::cli {
namespace {

// Process-wide by nature: a signal handler has nothing else to reach.
volatile std::sig_atomic_t gPressed = 0;
volatile std::sig_atomic_t gWakeFd = -1;

constexpr char kInterrupt = 'i';

extern "C" void OnInterrupt(int) {
  const int saved = errno;
  gPressed = 1;
  if (gWakeFd >= 0) {
    const char byte = kInterrupt;
    [[maybe_unused]] const ssize_t n = ::write(gWakeFd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

bool InterruptStop::Pressed() { return gPressed != 0; }

InterruptStop::InterruptStop() {
  if (::pipe2(pipe_, O_CLOEXEC) != 0) return;
  gPressed = 0;
  gWakeFd = pipe_[1];
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;  // no SA_RESTART: a waiting prompt returns at once
  installed_ = ::sigaction(SIGINT, &action, &previous_) == 0;
  const int readFd = pipe_[0];
  watcher_ = std::jthread([this, readFd] {
    for (;;) {
      pollfd p{readFd, POLLIN, 0};
      if (::poll(&p, 1, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      char byte = 0;
      const ssize_t n = ::read(readFd, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      source_.request_stop();
    }
  });
}

InterruptStop::~InterruptStop() {
  if (installed_) ::sigaction(SIGINT, &previous_, nullptr);
  gWakeFd = -1;
  // Closing the write end wakes the watcher with an end of file.
  if (pipe_[1] >= 0) ::close(pipe_[1]);
  if (watcher_.joinable()) watcher_.join();
  if (pipe_[0] >= 0) ::close(pipe_[0]);
}

}  // namespace quaverly::cli
