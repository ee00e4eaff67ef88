// LevelRamp: a gain on one or more channels that moves linearly from its old
// to its new value across the block in which the new value arrives (see
// LinearRamp), so that a level change makes no click. A steady gain is the
// plain product sample x gain, and 1 leaves the samples untouched.
//
// Thread contract: prepare on the thread that owns the engine while no audio
// runs; setGain and process on the audio thread only (the caller hands in
// the value it read for the block). Nothing allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "irLib/LinearRamp.h"

namespace IRLib {

class LevelRamp {
 public:
  explicit LevelRamp(float initialGain = 1.0f) : gain(initialGain), target(initialGain) {}

  // Lands on the target at once: nothing played yet to ramp from.
  void prepare(std::uint32_t sampleRate);
  // Taken up by the next process call.
  void setGain(float newGain) { target = newGain; }
  float currentGain() const { return gain; }
  bool isRamping() const { return ramp.isRunning(); }

  void process(float* const* channels, std::size_t channelCount, std::size_t frames);

 private:
  float gain;
  float target;
  float from = 1.0f;
  float to = 1.0f;
  LinearRamp ramp;
};

}  // namespace IRLib
