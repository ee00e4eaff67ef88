#include "editor/ControlDisplay.h"

#include <cmath>
#include <cstdio>

namespace editor {

std::string levelText(float value) {
  if (!(value > 0.0f)) return "-inf dB";
  char text[32];
  const double decibels = 20.0 * std::log10(static_cast<double>(value));
  // -0.04 dB would read "-0.0 dB".
  std::snprintf(text, sizeof text, "%.1f dB", std::fabs(decibels) < 0.05 ? 0.0 : decibels);
  return text;
}

float levelDefault(int) { return 1.0f; }

}  // namespace editor
