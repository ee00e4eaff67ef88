// LinearRamp: where a change of a run-time control stands, frame by frame.
// A change that arrives with a block moves across that block, or across
// kMinimumRampSeconds when the block is shorter (then over the next blocks
// too), so that no host block size makes it a step.
//
// Thread contract: a plain value, owned by the processor that holds it (the
// audio thread's).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace IRLib {

// Long enough that a full-scale change on a low note is no click, short
// enough that a knob follows the hand.
constexpr double kMinimumRampSeconds = 0.005;

class LinearRamp {
 public:
  void prepare(std::uint32_t sampleRate) {
    minimumFrames = static_cast<std::size_t>(std::ceil(kMinimumRampSeconds * static_cast<double>(sampleRate)));
    minimumFrames = std::max<std::size_t>(minimumFrames, 1);
    done = total = 0;
  }
  // A new ramp from 0, for a change arriving with a block of `blockFrames`.
  void start(std::size_t blockFrames) {
    total = std::max(blockFrames, minimumFrames);
    done = 0;
  }
  bool isRunning() const { return done < total; }
  // How far the ramp is after frame i of this block (exactly 1 from its end on).
  double fractionAt(std::size_t i) const {
    const std::size_t reached = done + i + 1;
    return reached >= total ? 1.0 : static_cast<double>(reached) / static_cast<double>(total);
  }
  // Frames of this block that still move (the rest stand at 1).
  std::size_t movingFrames(std::size_t blockFrames) const { return std::min(blockFrames, total - done); }
  void advance(std::size_t blockFrames) { done += movingFrames(blockFrames); }
  void stop() { done = total; }

 private:
  std::size_t minimumFrames = 1;
  std::size_t done = 0;
  std::size_t total = 0;
};

// from + (to - from) x fraction, landing on `to` exactly.
inline double interpolate(double from, double to, double fraction) {
  return fraction >= 1.0 ? to : from + (to - from) * fraction;
}

}  // namespace IRLib
