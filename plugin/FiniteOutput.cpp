#include "plugin/FiniteOutput.h"

#include <cmath>

void replaceNonFiniteSamples(float* const* outputs, std::size_t channels, std::size_t frames) {
  for (std::size_t channel = 0; channel < channels; ++channel) {
    float* output = outputs[channel];
    if (!output) continue;
    for (std::size_t i = 0; i < frames; ++i)
      if (!std::isfinite(output[i])) output[i] = 0.0f;
  }
}
