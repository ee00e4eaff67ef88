// IRLib::DryDelay: the dry signal delayed by the latency the host was told,
// on the audio thread, so that the dry path lines up with the device's part
// and goes on, unbroken, while responses come and go.
//
// Thread contract: the audio thread only; the lines are allocated at
// construction, process never allocates.
#pragma once

#include <cstdint>
#include <vector>

#include "irLib/EngineConstants.h"

namespace IRLib {

class DryDelay {
 public:
  DryDelay() : lines(std::size_t{stereoChannels} * kInitialDelay, 0.0f) {}

  // outputs[c] = inputs[c] delayed by `delay` samples (0 or kInitialDelay),
  // at most kInitialDelay frames. A change of the delay starts it again from
  // silence. Inputs and outputs must not overlap.
  void process(const float* const* inputs, float* const* outputs, std::uint32_t frames, std::uint32_t delay);
  // Silence from the next sample on, as far as the delay reaches.
  void clear();

 private:
  std::vector<float> lines;
  std::uint32_t position = 0;
  std::uint32_t currentDelay = kInitialDelay;
};

}  // namespace IRLib
