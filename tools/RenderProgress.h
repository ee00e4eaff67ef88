// quillmere-render's progress line: one line on the terminal, redrawn in
// place, that the plug-in's warnings print above instead of into. Past the
// first per cent it shows the time left, from the pace so far.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace quillmere {

class RenderProgress {
 public:
  RenderProgress(bool enabled, std::size_t total)
      : enabled(enabled), total(total), started(std::chrono::steady_clock::now()) {}
  void update(std::size_t done);
  // Shows 100 % (a tail that ended early ends the bar too) and ends the line.
  void finish();

  // "about 12 s left", "about 3 min 5 s left".
  static std::string timeLeftText(double seconds);

 private:
  bool enabled;
  std::size_t total;
  std::chrono::steady_clock::time_point started;
  int shown = -1;
};

}  // namespace quillmere
