// IRLib::OutputMix: the one stage where the four levels meet the audio, on
// the audio thread, for the dry path, the head and the device's part alike,
// so that a level change is heard at the same sample in all three.
//
// A level posted before a call to the engine's process is taken at the
// call's start and heard from the call's first sample: each level moves
// linearly from where it is to the new value over kLevelRampFrames samples
// (ending exactly on it), so that no level change steps the output. The
// input level is applied where the input enters (the dry delay, the head and
// the device then hold the input at the level it entered with); dry, wet and
// output where the output leaves:
//   out = output x (dry x in'(delayed) + wet x (head + tail)), in' = input x in,
// with head and tail already scaled by wetScale.
//
// Thread contract: the audio thread only (inside the hand-over's process);
// never allocates or locks.
#pragma once

#include <cstdint>

#include "irLib/MixLevels.h"

namespace IRLib {

// Samples over which a level moves to a new value.
constexpr std::uint32_t kLevelRampFrames = 64;

// One level's linear glide to its new value (the shaping building block
// LevelRamp ramps over a block instead; the mix keeps its own fixed 64 samples).
class MixLevelRamp {
 public:
  explicit MixLevelRamp(float value) : value(value), target(value) {}
  // Starts moving to `next` with the next sample taken.
  void setTarget(float next);
  // Is at `next` from the next sample on.
  void jumpTo(float next) {
    value = target = next;
    remaining = 0;
  }
  bool steady() const { return remaining == 0; }
  float current() const { return value; }
  // The level for the next sample.
  float next() {
    if (remaining == 0) return value;
    --remaining;
    value = remaining == 0 ? target : value + step;
    return value;
  }

 private:
  float value;
  float target;
  float step = 0.0f;
  std::uint32_t remaining = 0;
};

class OutputMix {
 public:
  // Takes the levels posted since the last call; at a call's start. Before
  // the first sample was mixed (or after restart) there is no output to
  // step: the levels posted until then hold from the first sample on.
  void takeLevels(MixLevelMailbox& mailbox);
  // The output starts again from silence (a new response).
  void restart() { mixedAny = false; }
  // copies[c][n] = input level x inputs[c][n]; advances the input level's ramp.
  void applyInput(const float* const* inputs, float* const* copies, std::uint32_t channels, std::uint32_t frames);
  // outputs[c][n] = output x (dry x dryPath[c][n] + wet x head[c][n]) + output x wet x tail[c][n];
  // head or tail null for a part that is not playing. Advances the ramps of
  // dry, wet and output.
  void mix(const float* const* dryPath, const float* const* head, const float* const* tail, float* const* outputs,
           std::uint32_t channels, std::uint32_t frames);

 private:
  // mix while no level ramps: the common case, kept cheap.
  void mixSteadyLevels(const float* const* dryPath, const float* const* head, const float* const* tail,
                       float* const* outputs, std::uint32_t channels, std::uint32_t frames);

  bool mixedAny = false;
  // The newest levels taken; jumps use all of them.
  MixLevels taken;
  MixLevelRamp input{taken.input};
  MixLevelRamp dry{taken.dry};
  MixLevelRamp wet{taken.wet};
  MixLevelRamp output{taken.output};
};

}  // namespace IRLib
