#include "irLib/SwapCrossfade.h"

#include <cmath>

namespace IRLib {

SwapCrossfade::SwapCrossfade() {
  const double pi = std::acos(-1.0);
  for (std::uint32_t n = 0; n < kSwapCrossfadeFrames; ++n)
    weights[n] = static_cast<float>(0.5 - 0.5 * std::cos(pi * (n + 0.5) / kSwapCrossfadeFrames));
}

void SwapCrossfade::apply(const float* from, float* into, std::uint32_t frames, std::uint32_t position) const {
  for (std::uint32_t n = 0; n < frames; ++n) {
    const float weight = weights[position + n];
    into[n] = weight * into[n] + (1.0f - weight) * from[n];
  }
}

}  // namespace IRLib
