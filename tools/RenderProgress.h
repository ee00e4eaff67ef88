// quillmere-render's progress line: one line on the terminal, redrawn in
// place, that the plug-in's warnings print above instead of into.
#pragma once

#include <cstddef>

namespace quillmere {

class RenderProgress {
 public:
  RenderProgress(bool enabled, std::size_t total) : enabled(enabled), total(total) {}
  void update(std::size_t done);
  // Shows 100 % (a tail that ended early ends the bar too) and ends the line.
  void finish();

 private:
  bool enabled;
  std::size_t total;
  int shown = -1;
};

}  // namespace quillmere
