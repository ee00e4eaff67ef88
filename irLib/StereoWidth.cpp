#include "irLib/StereoWidth.h"

namespace IRLib {

namespace {

void widen(float& left, float& right, double width) {
  const double mid = 0.5 * (static_cast<double>(left) + static_cast<double>(right));
  const double side = 0.5 * (static_cast<double>(left) - static_cast<double>(right)) * width;
  left = static_cast<float>(mid + side);
  right = static_cast<float>(mid - side);
}

}  // namespace

void StereoWidth::prepare(std::uint32_t sampleRate) {
  ramp.prepare(sampleRate);
  width = target;
}

void StereoWidth::process(float* left, float* right, std::size_t frames) {
  if (frames == 0) return;
  if (target != (ramp.isRunning() ? to : width)) {
    from = width;
    to = target;
    ramp.start(frames);
  }
  std::size_t steadyFrom = 0;
  if (ramp.isRunning()) {
    const std::size_t moving = ramp.movingFrames(frames);
    for (std::size_t i = 0; i < moving; ++i) widen(left[i], right[i], interpolate(from, to, ramp.fractionAt(i)));
    width = interpolate(from, to, ramp.fractionAt(moving - 1));
    ramp.advance(frames);
    steadyFrom = moving;
  }
  if (width == 1.0) return;
  for (std::size_t i = steadyFrom; i < frames; ++i) widen(left[i], right[i], width);
}

}  // namespace IRLib
