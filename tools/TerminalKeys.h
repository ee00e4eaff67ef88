// Single key presses from the terminal quillmere-host was started in: the
// terminal goes into non-canonical, no-echo mode for the host's life and
// back to what it was afterwards. Without a terminal no key ever arrives.
//
// Thread contract: one thread (the host's main thread).
#pragma once

#include <string>

#include <termios.h>

namespace quillmere {

class TerminalKeys {
 public:
  TerminalKeys();
  ~TerminalKeys();
  TerminalKeys(const TerminalKeys&) = delete;
  TerminalKeys& operator=(const TerminalKeys&) = delete;

  bool available() const { return active; }
  // Waits up to `milliseconds` for keys and appends what was typed.
  void wait(int milliseconds, std::string& keys);
  // Appends what was typed without waiting.
  void poll(std::string& keys) { wait(0, keys); }

 private:
  bool active = false;
  termios saved{};
};

}  // namespace quillmere
