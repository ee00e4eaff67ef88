// Double-precision references for the shaping blocks, written from the
// textbook definitions and sharing no code with them: a Kaiser-windowed
// sinc interpolator for the stretch, the bilinear-transformed Butterworth
// sections (transposed direct form II) and their analytic magnitudes for
// the cuts, and the measurements the tests judge by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace shapingref {

// x made `factor` times as long by band-limited interpolation: output frame
// m is x at time m / factor, low-passed to the lower of the two Nyquist
// frequencies; round(x.size() x factor) frames.
std::vector<double> sincStretch(const std::vector<double>& x, double factor);

// Decaying noise band-limited to `band` of the Nyquist frequency, smooth at
// both ends (the envelope first, the low-pass last), peak 0.5; float values.
std::vector<float> bandLimitedResponse(std::size_t frames, double band, std::uint32_t seed);

// White noise in -amplitude..amplitude, float values.
std::vector<float> noise(std::size_t frames, double amplitude, std::uint32_t seed);

// A second-order Butterworth section by the bilinear transform with the
// cutoff prewarped.
class ButterworthSection {
 public:
  ButterworthSection(bool highPass, double cutoff, double sampleRate);
  double process(double x);

 private:
  double b0, b1, b2, a1, a2;
  double s1 = 0.0, s2 = 0.0;
};

// |H| of that section at `frequency`: 1 / sqrt(1 + w^4) (low-pass) or
// w^2 / sqrt(1 + w^4) (high-pass), w = tan(pi f / fs) / tan(pi fc / fs).
double butterworthMagnitude(bool highPass, double frequency, double cutoff, double sampleRate);

// The amplitude of the `frequency` sine in samples[from, to), least squares.
double sineAmplitude(const std::vector<float>& samples, double frequency, double sampleRate, std::size_t from,
                     std::size_t to);

// The largest |y[n] - y[n-1]| for n in [from, to).
double largestStep(const std::vector<float>& samples, std::size_t from, std::size_t to);

// sqrt(sum (a - e)^2 / sum e^2) over the frames both have.
double relativeRmsError(const std::vector<float>& actual, const std::vector<double>& expected);

}  // namespace shapingref
