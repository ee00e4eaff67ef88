// PreDelayLine: delays the wet signal by up to kMaxPreDelaySeconds, in whole
// frames. A new delay crossfades from the old delayed signal to the new one
// across its block (see LinearRamp); a change arriving during a crossfade
// waits for it to end, so the line always lands on the last value. At 0 the
// samples are untouched.
//
// Thread contract: prepare on the thread that owns the engine while no audio
// runs (it allocates); setDelay and process on the audio thread only, and
// they never allocate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "irLib/LinearRamp.h"

namespace IRLib {

constexpr double kMaxPreDelaySeconds = 0.5;

class PreDelayLine {
 public:
  // Silence in every channel at `sampleRate`; the storage grows to the
  // highest rate prepared so far and never shrinks.
  void prepare(std::size_t channels, std::uint32_t sampleRate);
  // Seconds, clamped to 0..kMaxPreDelaySeconds; taken up by a later process call.
  void setDelay(double newSeconds);
  std::size_t delayFrames() const { return current; }
  bool isCrossfading() const { return ramp.isRunning(); }

  // `channels` holds the prepared number of channels.
  void process(float* const* channels, std::size_t frames);

 private:
  // process without a crossfade, for a line of at least delay + frames.
  void delayWhole(float* const* channels, std::size_t frames, std::size_t delay);

  std::size_t channelCount = 0;
  std::size_t capacity = 0;  // frames per channel: the longest delay + 1
  std::uint32_t rate = 0;
  double seconds = 0.0;
  std::vector<float> storage;  // channel c at c x capacity
  std::size_t writePos = 0;
  std::size_t current = 0;
  std::size_t target = 0;
  std::size_t next = 0;
  LinearRamp ramp;
};

}  // namespace IRLib
