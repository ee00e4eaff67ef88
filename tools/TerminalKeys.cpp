#include "tools/TerminalKeys.h"

#include <poll.h>
#include <unistd.h>

namespace quillmere {

TerminalKeys::TerminalKeys() {
  if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved) != 0) return;
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  active = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

TerminalKeys::~TerminalKeys() {
  if (active) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

void TerminalKeys::wait(int milliseconds, std::string& keys) {
  if (!active) {
    if (milliseconds > 0) ::poll(nullptr, 0, milliseconds);
    return;
  }
  pollfd terminal{STDIN_FILENO, POLLIN, 0};
  if (::poll(&terminal, 1, milliseconds) <= 0) return;
  char typed[64];
  const ssize_t got = ::read(STDIN_FILENO, typed, sizeof(typed));
  if (got > 0) keys.append(typed, static_cast<std::size_t>(got));
}

}  // namespace quillmere
