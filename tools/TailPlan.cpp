#include "tools/TailPlan.h"

#include <algorithm>
#include <cmath>

namespace quillmere {

TailPlan TailPlan::fixed(std::size_t endFrame, std::size_t droppedFrames) {
  return TailPlan(std::max(endFrame, droppedFrames), droppedFrames);
}

TailPlan TailPlan::untilQuiet(std::size_t quietFrom, std::size_t impulseFrames, std::size_t droppedFrames,
                              int sampleRate) {
  const auto unknownLimit = static_cast<std::size_t>(std::llround(kUnknownTailSeconds * sampleRate));
  TailPlan plan(std::max(quietFrom + (impulseFrames > 0 ? impulseFrames : unknownLimit), droppedFrames),
                droppedFrames);
  plan.watchQuiet = true;
  plan.quietFrom = quietFrom;
  plan.quietStart = quietFrom;
  plan.quietWindow = std::max<std::size_t>(1, static_cast<std::size_t>(std::llround(kQuietSeconds * sampleRate)));
  return plan;
}

void TailPlan::observe(std::size_t frame, float loudest) {
  rendered = std::max(rendered, frame + 1);
  if (watchQuiet && frame >= quietFrom && !(loudest < kQuietLevel)) quietStart = frame + 1;
}

bool TailPlan::quietConfirmed(std::size_t renderedFrames) const {
  return watchQuiet && renderedFrames >= quietStart + quietWindow;
}

bool TailPlan::finished(std::size_t renderedFrames) const {
  return renderedFrames >= planned || quietConfirmed(renderedFrames);
}

std::size_t TailPlan::endFrame() const {
  if (quietConfirmed(rendered)) return std::max(quietStart, dropped);
  return std::min(planned, std::max(rendered, dropped));
}

}  // namespace quillmere
