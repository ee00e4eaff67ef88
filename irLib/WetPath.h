// IRLib::WetPath: what the shaping controls do to the convolved signal on
// its way to the mix: pre-delay, then the low and high cut, then the width.
// The engine mixes dry and wet in one step (the device's kernels, or the
// head for the zero-latency mode); while every one of these controls is at
// its default and settled, the mix stays that one step, and the output is
// bit for bit what it is without a wet path. Otherwise the mix point asks
// for the wet alone, runs it through here and adds the dry itself (addDry).
//
// Bypassed, the path still follows the wet (the mix less the dry, on a copy
// of its own), so that its delay line and filters hold what a path that
// never stopped would hold; every change ramps (see LinearRamp), so
// engaging it is no click either.
//
// Thread contract: constructed and prepared on the thread that prepares a
// response (prepare allocates); from the hand-over on, beginBlock and
// process run on one thread only, the mix point's (the worker for the
// engine's blocks, the audio thread for the zero-latency head), and never
// allocate, lock or wait. The settings come from the engine's
// ShapingMailbox, read at the start of each block; the mailbox outlives the path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "irLib/PreDelayLine.h"
#include "irLib/ShapingMailbox.h"
#include "irLib/StereoWidth.h"
#include "irLib/WetFilter.h"

namespace IRLib {

class WetPath {
 public:
  explicit WetPath(const ShapingMailbox& controls) : controls(controls) {}

  // Silent state at `sampleRate`, already standing at the mailbox's
  // settings (a load or a rate change starts where the controls are).
  void prepare(std::uint32_t sampleRate);

  // At the start of a block: takes the newest settings; true when this
  // block's wet goes through process (the caller mixes the dry itself).
  bool beginBlock();
  // The wet alone of both channels, in place; only after beginBlock said true.
  void process(float* left, float* right, std::size_t frames);
  // After beginBlock said false: feeds the path with the wet of `mixed`
  // (the mix of the dry `inputs` at dryGain x inputGain and the wet),
  // leaving `mixed` as it is.
  void follow(const float* const* mixed, const float* const* inputs, std::size_t frames, float dryGain,
              float inputGain);

  bool isEngaged() const { return engaged; }

 private:
  void take(const WetSettings& settings);
  bool settledAtDefaults() const;

  const ShapingMailbox& controls;
  std::uint32_t rate = 0;
  WetSettings taken;
  bool engaged = false;
  PreDelayLine delay;
  WetFilter filter;
  StereoWidth width;
  std::vector<float> followed;  // both channels' wet while bypassed
};

// out[i] += dryGain x (inputGain x in[i]): the dry part of the engine's mix,
// in the order the kernels and the head compute it.
void addDry(float* out, const float* in, std::size_t frames, float dryGain, float inputGain);

}  // namespace IRLib
