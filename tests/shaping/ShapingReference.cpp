#include "ShapingReference.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace shapingref {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kKaiserBeta = 12.0;
constexpr double kZeroCrossings = 64.0;  // each side of the sinc

double besselI0(double x) {
  double sum = 1.0;
  double term = 1.0;
  for (int k = 1; k < 200 && term > 1e-17 * sum; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

double kaiser(double position) {  // position in -1..1
  if (std::fabs(position) >= 1.0) return 0.0;
  return besselI0(kKaiserBeta * std::sqrt(1.0 - position * position)) / besselI0(kKaiserBeta);
}

double sinc(double x) { return x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x); }

std::vector<double> lowPassTaps(std::size_t count, double band) {
  std::vector<double> taps(count);
  const double middle = static_cast<double>(count - 1) / 2.0;
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) - middle;
    taps[i] = band * sinc(band * t) * kaiser(t / (middle + 1.0));
  }
  return taps;
}

}  // namespace

std::vector<double> sincStretch(const std::vector<double>& x, double factor) {
  const auto frames = static_cast<std::size_t>(std::llround(static_cast<double>(x.size()) * factor));
  const double band = std::min(1.0, factor);
  const double halfWidth = kZeroCrossings / band;  // input frames each side
  std::vector<double> y(frames, 0.0);
  for (std::size_t m = 0; m < frames; ++m) {
    const double t = static_cast<double>(m) / factor;
    const auto first = static_cast<long long>(std::ceil(t - halfWidth));
    const auto last = static_cast<long long>(std::floor(t + halfWidth));
    double sum = 0.0;
    for (long long n = std::max(first, 0LL); n <= last && n < static_cast<long long>(x.size()); ++n) {
      const double offset = t - static_cast<double>(n);
      sum += x[static_cast<std::size_t>(n)] * band * sinc(band * offset) * kaiser(offset / halfWidth);
    }
    y[m] = sum;
  }
  return y;
}

std::vector<float> bandLimitedResponse(std::size_t frames, double band, std::uint32_t seed) {
  const std::size_t tapCount = 511;
  const std::vector<double> taps = lowPassTaps(tapCount, band);
  std::mt19937 random(seed);
  std::normal_distribution<double> gauss(0.0, 1.0);
  const std::size_t noiseFrames = frames - (tapCount - 1);
  std::vector<double> shaped(frames, 0.0);
  for (std::size_t n = 0; n < noiseFrames; ++n) {
    const double value = gauss(random) * std::exp(-static_cast<double>(n) / (static_cast<double>(noiseFrames) / 8.0));
    for (std::size_t k = 0; k < tapCount; ++k) shaped[n + k] += value * taps[k];
  }
  double peak = 0.0;
  for (double v : shaped) peak = std::max(peak, std::fabs(v));
  std::vector<float> out(frames);
  for (std::size_t n = 0; n < frames; ++n) out[n] = static_cast<float>(0.5 * shaped[n] / peak);
  return out;
}

std::vector<float> noise(std::size_t frames, double amplitude, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> uniform(-amplitude, amplitude);
  std::vector<float> out(frames);
  for (float& v : out) v = static_cast<float>(uniform(random));
  return out;
}

ButterworthSection::ButterworthSection(bool highPass, double cutoff, double sampleRate) {
  const double k = std::tan(kPi * cutoff / sampleRate);
  const double root2 = std::sqrt(2.0);
  const double norm = 1.0 / (k * k + root2 * k + 1.0);
  if (highPass) {
    b0 = norm;
    b1 = -2.0 * norm;
  } else {
    b0 = k * k * norm;
    b1 = 2.0 * b0;
  }
  b2 = b0;
  a1 = 2.0 * (k * k - 1.0) * norm;
  a2 = (k * k - root2 * k + 1.0) * norm;
}

double ButterworthSection::process(double x) {
  const double y = b0 * x + s1;
  s1 = b1 * x - a1 * y + s2;
  s2 = b2 * x - a2 * y;
  return y;
}

double butterworthMagnitude(bool highPass, double frequency, double cutoff, double sampleRate) {
  const double w = std::tan(kPi * frequency / sampleRate) / std::tan(kPi * cutoff / sampleRate);
  const double w4 = w * w * w * w;
  return (highPass ? w * w : 1.0) / std::sqrt(1.0 + w4);
}

double sineAmplitude(const std::vector<float>& samples, double frequency, double sampleRate, std::size_t from,
                     std::size_t to) {
  // Normal equations for a sin + b cos + c.
  double ss = 0, sc = 0, s1 = 0, cc = 0, c1 = 0, n1 = 0, ys = 0, yc = 0, y1 = 0;
  for (std::size_t n = from; n < to; ++n) {
    const double phase = 2.0 * kPi * frequency * static_cast<double>(n) / sampleRate;
    const double s = std::sin(phase), c = std::cos(phase), y = samples[n];
    ss += s * s, sc += s * c, s1 += s, cc += c * c, c1 += c, n1 += 1, ys += y * s, yc += y * c, y1 += y;
  }
  // Cramer's rule on the 3x3 system.
  const double det = ss * (cc * n1 - c1 * c1) - sc * (sc * n1 - c1 * s1) + s1 * (sc * c1 - cc * s1);
  const double a = (ys * (cc * n1 - c1 * c1) - sc * (yc * n1 - c1 * y1) + s1 * (yc * c1 - cc * y1)) / det;
  const double b = (ss * (yc * n1 - c1 * y1) - ys * (sc * n1 - c1 * s1) + s1 * (sc * y1 - yc * s1)) / det;
  return std::hypot(a, b);
}

double largestStep(const std::vector<float>& samples, std::size_t from, std::size_t to) {
  double largest = 0.0;
  for (std::size_t n = std::max<std::size_t>(from, 1); n < to && n < samples.size(); ++n)
    largest = std::max(largest, std::fabs(static_cast<double>(samples[n]) - samples[n - 1]));
  return largest;
}

double relativeRmsError(const std::vector<float>& actual, const std::vector<double>& expected) {
  double error = 0.0, energy = 0.0;
  for (std::size_t n = 0; n < std::min(actual.size(), expected.size()); ++n) {
    error += (actual[n] - expected[n]) * (actual[n] - expected[n]);
    energy += expected[n] * expected[n];
  }
  return std::sqrt(error / energy);
}

}  // namespace shapingref
