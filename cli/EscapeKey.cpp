/*
 * Puts the foreground terminal into a mode where Escape can be polled without waiting for Enter,
 * and restores the saved mode on destruction.
 */
#include "cli/EscapeKey.h"

#include <poll.h>
#include <unistd.h>

namespace quaverly::cli {

EscapeKey::EscapeKey() {
  // A background process changing the terminal would be halted by SIGTTOU.
  if (!isatty(STDIN_FILENO) || tcgetpgrp(STDIN_FILENO) != getpgrp()) return;
  if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
  termios raw = saved_;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  // With both at 0, a read returns at once even when no key waits.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

EscapeKey::~EscapeKey() {
  if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
}

bool EscapeKey::Pressed() { return active_ && ReadLoneEscape(STDIN_FILENO); }

bool ReadLoneEscape(int fd) {
  size_t count = 0;
  unsigned char first = 0;
  pollfd p{fd, POLLIN, 0};
  // A key sequence arrives in one burst; wait briefly for the rest of it.
  while (poll(&p, 1, count == 0 ? 0 : 30) > 0 && (p.revents & POLLIN)) {
    unsigned char keys[64];
    const ssize_t n = read(fd, keys, sizeof keys);
    if (n <= 0) break;
    if (count == 0) first = keys[0];
    count += static_cast<size_t>(n);
  }
  // An arrow key sends ESC, "[" and a letter, so it counts 3 and is refused.
  return count == 1 && first == 27;
}

}  // namespace quaverly::cli
