#pragma once
#include <termios.h>

namespace quaverly::cli {

// Escape from the terminal while a graph runs. Standard input goes into raw
// mode for the object's life when it is the foreground terminal; only a
// lone ESC counts (arrow and function keys start with ESC too).
class EscapeKey {
 public:
  EscapeKey();
  ~EscapeKey();
  EscapeKey(const EscapeKey&) = delete;
  EscapeKey& operator=(const EscapeKey&) = delete;
  bool Pressed();

 private:
  bool active_ = false;
  termios saved_{};
};

// Reads what is waiting on `fd`; true when it was one ESC and nothing more.
bool ReadLoneEscape(int fd);

}  // namespace quaverly::cli
