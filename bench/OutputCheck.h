// Agreement of a contender's output with the FFTW peer's over all frames
// (the peer's own agreement with linear convolution is checked in the same
// run, by LinearReference).
//
// The peer's output has no delay and holds dry + 0.1 x wet;
// a contender's output lies `latency` frames later, and a wet-only
// contender's output is mixed the same way (input + 0.1 x its output) before
// the comparison. The figure is the largest sample difference over all
// frames of the audio, relative to the peak of the peer's output.
#pragma once

#include <cstddef>

#include "bench/BenchSignals.h"
#include "bench/ContenderRun.h"

namespace bench {

// Largest difference the benchmark accepts, relative to the reference peak.
// Single-precision sums over up to a few thousand partitions in another
// order stay far below it; a misplaced partition or block is far above.
constexpr double kOutputTolerance = 1e-4;

struct OutputAgreement {
  bool compared = false;  // false when there was no reference to compare with
  double relativeMaxError = 0;
  int latencyFrames = 0;
};

// `frames`: audio frames to compare. A negative `latency` is searched for in
// steps of 64 frames up to 16384.
OutputAgreement compareOutput(const StereoSignal& input, const StereoSignal& reference,
                              const SharedStereo& output, std::size_t frames, int latency,
                              bool wetOnly);

}  // namespace bench
