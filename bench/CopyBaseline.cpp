#include "bench/CopyBaseline.h"

#include <cstring>

namespace bench {

bool CopyBaseline::load(const std::string& /*wavPath*/) {
  for (std::vector<float>& ring : rings) ring.assign(kCapacity, 0.0f);
  return true;
}

// The ring capacity is a multiple of the call size, so no copy wraps.
bool CopyBaseline::process(const float* const* inputs, float* const* outputs, unsigned frames) {
  if (frames != kFrames) return false;
  for (int c = 0; c < 2; ++c) {
    std::memcpy(rings[c].data() + writePos, inputs[c], frames * sizeof(float));
    std::memcpy(outputs[c], rings[c].data() + readPos, frames * sizeof(float));
  }
  writePos = (writePos + frames) % kCapacity;
  readPos = (readPos + frames) % kCapacity;
  return true;
}

}  // namespace bench
