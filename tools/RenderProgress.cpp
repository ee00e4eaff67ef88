#include "tools/RenderProgress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "tools/host/PluginOutputCapture.h"

namespace quillmere {
namespace {

constexpr int kProgressWidth = 40;

}  // namespace

std::string RenderProgress::timeLeftText(double seconds) {
  const long whole = std::lround(std::ceil(std::max(seconds, 0.0)));
  char text[48];
  if (whole < 60)
    std::snprintf(text, sizeof text, "about %ld s left", whole);
  else
    std::snprintf(text, sizeof text, "about %ld min %ld s left", whole / 60, whole % 60);
  return text;
}

void RenderProgress::update(std::size_t done) {
  if (!enabled || total == 0) return;
  const std::size_t clamped = std::min(done, total);
  const int percent = static_cast<int>(clamped * 100 / total);
  if (percent == shown) return;
  shown = percent;
  const int filled = percent * kProgressWidth / 100;
  std::string left;
  if (percent > 0 && percent < 100) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double fraction = static_cast<double>(clamped) / static_cast<double>(total);
    left = ", " + timeLeftText(elapsed * (1.0 - fraction) / fraction);
  }
  char text[128];
  std::snprintf(text, sizeof(text), "Rendering [%s%s] %3d%%%s", std::string(filled, '#').c_str(),
                std::string(kProgressWidth - filled, '.').c_str(), percent, left.c_str());
  PluginOutputCapture::showProgress(text);
}

void RenderProgress::finish() {
  if (!enabled || total == 0) return;
  update(total);
  PluginOutputCapture::showProgress("");
}

}  // namespace quillmere
