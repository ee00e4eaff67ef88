// The output every contender owes, computed without any convolver's code:
// dry + 0.1 x the linear convolution of input and impulse response, summed
// directly in double precision at a spread of checked frames (a full
// double-precision convolution of 300 s by 60 s would cost more than the
// benchmark itself). A contender's error is its largest difference there,
// relative to the largest expected value there.
#pragma once

#include <cstddef>
#include <vector>

#include "bench/BenchSignals.h"
#include "bench/ContenderRun.h"

namespace bench {

class LinearReference {
 public:
  // Frames spread over [0, audioFrames): the first of every block edge a
  // host or an engine block meets, and pseudo-random ones in between.
  LinearReference(const StereoSignal& input, const StereoSignal& impulseResponse, std::size_t audioFrames);

  // `latency`: the contender's delay; `wetOnly`: its output holds the
  // convolution alone and is mixed like the engine's first.
  double relativeError(const StereoSignal& input, const SharedStereo& output, std::size_t latency,
                       bool wetOnly) const;
  std::size_t checkedFrames() const { return frames.size(); }

 private:
  std::vector<std::size_t> frames;
  std::vector<double> expected[2];
  double peak = 0;
};

}  // namespace bench
