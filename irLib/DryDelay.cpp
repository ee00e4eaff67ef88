#include "irLib/DryDelay.h"

#include <algorithm>

namespace IRLib {

void DryDelay::process(const float* const* inputs, float* const* outputs, std::uint32_t frames,
                       std::uint32_t delay) {
  if (delay != currentDelay) {
    clear();
    currentDelay = delay;
  }
  if (delay == 0) {
    for (std::size_t c = 0; c < stereoChannels; ++c) std::copy_n(inputs[c], frames, outputs[c]);
    return;
  }
  for (std::uint32_t done = 0; done < frames;) {
    const std::uint32_t stretch = std::min(frames - done, kInitialDelay - position);
    for (std::size_t c = 0; c < stereoChannels; ++c) {
      float* line = lines.data() + c * kInitialDelay + position;
      // The samples leaving the line make room for as many entering it.
      std::copy_n(line, stretch, outputs[c] + done);
      std::copy_n(inputs[c] + done, stretch, line);
    }
    done += stretch;
    position = (position + stretch) % kInitialDelay;
  }
}

void DryDelay::clear() {
  std::fill(lines.begin(), lines.end(), 0.0f);
  position = 0;
}

}  // namespace IRLib
