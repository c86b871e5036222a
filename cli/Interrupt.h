#pragma once
#include <csignal>
#include <stop_token>
#include <thread>

namespace quaverly::cli {

// Ctrl+C as Stop, the one scheme of every verb (main holds one object for
// the run). While it lives, a first SIGINT no longer ends the process: the
// handler only writes a byte to a pipe (the one thing a handler may safely
// do) and a watcher thread turns it into a stop request. The handler is
// installed once (SA_RESETHAND), so a second Ctrl+C meets the default
// disposition and ends the process at once.
class InterruptStop {
 public:
  InterruptStop();
  ~InterruptStop();
  InterruptStop(const InterruptStop&) = delete;
  InterruptStop& operator=(const InterruptStop&) = delete;

  std::stop_token token() const { return source_.get_token(); }
  // The job's stop, for other ways of stopping it (the Escape key).
  std::stop_source source() const { return source_; }
  // True once Ctrl+C was pressed (readable before the watcher has acted).
  static bool Pressed();

 private:
  std::stop_source source_;
  int pipe_[2] = {-1, -1};
  struct sigaction previous_ {};
  bool installed_ = false;
  std::jthread watcher_;
};

}  // namespace quaverly::cli
