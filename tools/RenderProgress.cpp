#include "tools/RenderProgress.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "tools/host/PluginOutputCapture.h"

namespace quillmere {
namespace {

constexpr int kProgressWidth = 40;

}  // namespace

void RenderProgress::update(std::size_t done) {
  if (!enabled || total == 0) return;
  const int percent = static_cast<int>(std::min(done, total) * 100 / total);
  if (percent == shown) return;
  shown = percent;
  const int filled = percent * kProgressWidth / 100;
  char text[96];
  std::snprintf(text, sizeof(text), "Rendering [%s%s] %3d%%", std::string(filled, '#').c_str(),
                std::string(kProgressWidth - filled, '.').c_str(), percent);
  PluginOutputCapture::showProgress(text);
}

void RenderProgress::finish() {
  if (!enabled || total == 0) return;
  update(total);
  PluginOutputCapture::showProgress("");
}

}  // namespace quillmere
