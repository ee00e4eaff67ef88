// IRLib::SwapCrossfade: the curve over which a new response takes over from
// the one before it: a raised cosine across one engine block. The two play
// the same past, so their weights sum to one (equal gain). The worker fades
// the device's part and the audio thread the head's over the same samples.
//
// Thread contract: built on any thread, then read-only.
#pragma once

#include <array>
#include <cstdint>

#include "irLib/EngineConstants.h"

namespace IRLib {

constexpr std::uint32_t kSwapCrossfadeFrames = partitionLength;

class SwapCrossfade {
 public:
  SwapCrossfade();
  // into[n] = w x into[n] + (1 - w) x from[n], w the new response's weight
  // at sample position + n of the fade.
  void apply(const float* from, float* into, std::uint32_t frames, std::uint32_t position) const;

 private:
  std::array<float, kSwapCrossfadeFrames> weights{};
};

}  // namespace IRLib
