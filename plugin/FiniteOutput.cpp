#include "plugin/FiniteOutput.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Whether any sample is infinite or NaN: an exponent of all ones. One pass
// of integer operations without a branch, which the compiler vectorises; the
// samples are replaced only in the rare block that has one.
bool hasNonFinite(const float* samples, std::size_t frames) {
  std::uint32_t found = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, samples + i, sizeof bits);
    // From 0x7f800000 on (the magnitude's bits) the sum reaches the top bit.
    found |= (bits & 0x7fffffffu) + 0x00800000u;
  }
  return (found & 0x80000000u) != 0;
}

}  // namespace

void replaceNonFiniteSamples(float* const* outputs, std::size_t channels, std::size_t frames) {
  for (std::size_t channel = 0; channel < channels; ++channel) {
    float* output = outputs[channel];
    if (!output || !hasNonFinite(output, frames)) continue;
    for (std::size_t i = 0; i < frames; ++i)
      if (!std::isfinite(output[i])) output[i] = 0.0f;
  }
}
