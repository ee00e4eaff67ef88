// Double-precision reference of the engine's output, computed without any
// of the engine's code: a full-length FFT convolution in double precision,
// minus the one component the engine leaves out by design (the Nyquist bin
// of each 8192-point block product), plus the dry path and the latency.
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

// The part of (h * x) that an overlap-save engine with blocks of
// `blockLength` samples, transforms of twice that and no Nyquist bin does
// not produce, for the first x.size() output samples.
std::vector<double> omittedNyquistPart(const std::vector<double>& x, const std::vector<double>& h,
                                       std::size_t blockLength);

// The engine's output stream for host input u: `latency` samples of silence,
// then output x (dry x input x u + 0.1 x wet x (h * (input x u)) without the
// Nyquist part); u.size() samples in all.
std::vector<double> engineOutput(const std::vector<float>& u, const std::vector<float>& h, const Levels& levels,
                                 std::size_t blockLength, std::size_t latency);

}  // namespace reference
