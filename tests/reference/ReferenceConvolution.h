// Double-precision reference of the engine's output, computed without any
// of the engine's code: a full-length FFT convolution in double precision,
// plus the dry path and the latency.
#pragma once

#include <cstddef>
#include <vector>

namespace reference {

struct Levels {
  double dry = 1.0;
  double wet = 1.0;
  double input = 1.0;
  double output = 1.0;
};

// Linear convolution of x and h, x.size() + h.size() - 1 samples.
std::vector<double> linearConvolution(const std::vector<double>& x, const std::vector<double>& h);

// The engine's output stream for host input u: `latency` samples of silence,
// then output x (dry x input x u + 0.1 x wet x (h * (input x u))), the
// linear convolution; u.size() samples in all.
std::vector<double> engineOutput(const std::vector<float>& u, const std::vector<float>& h, const Levels& levels,
                                 std::size_t latency);

// Largest difference between actual and expected over the samples both
// have, relative to the expected signal's peak (absolute when it is silent).
double maxRelativeError(const std::vector<float>& actual, const std::vector<double>& expected);

}  // namespace reference
