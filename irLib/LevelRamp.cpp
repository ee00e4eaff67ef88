#include "irLib/LevelRamp.h"

namespace IRLib {

void LevelRamp::prepare(std::uint32_t sampleRate) {
  ramp.prepare(sampleRate);
  gain = target;
}

void LevelRamp::process(float* const* channels, std::size_t channelCount, std::size_t frames) {
  if (frames == 0) return;
  if (target != (ramp.isRunning() ? to : gain)) {
    // A change during a ramp starts the next one where the level stands.
    from = gain;
    to = target;
    ramp.start(frames);
  }
  std::size_t steadyFrom = 0;
  if (ramp.isRunning()) {
    const std::size_t moving = ramp.movingFrames(frames);
    for (std::size_t c = 0; c < channelCount; ++c) {
      float* samples = channels[c];
      for (std::size_t i = 0; i < moving; ++i)
        samples[i] = static_cast<float>(static_cast<double>(samples[i]) * interpolate(from, to, ramp.fractionAt(i)));
    }
    gain = static_cast<float>(interpolate(from, to, ramp.fractionAt(moving - 1)));
    ramp.advance(frames);
    steadyFrom = moving;
  }
  if (gain == 1.0f) return;
  for (std::size_t c = 0; c < channelCount; ++c) {
    float* samples = channels[c];
    for (std::size_t i = steadyFrom; i < frames; ++i) samples[i] *= gain;
  }
}

}  // namespace IRLib
