#include "bench/LinearReference.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace bench {
namespace {

constexpr double kWetScale = 0.1;
constexpr std::size_t kRandomFrames = 96;
// Frames around these positions: the first block, the engine's 4096-frame
// grid and a 10 s boundary (where a peer built of 10 s pieces joins them).
constexpr std::size_t kEdges[] = {0, 1, 511, 512, 4095, 4096, 4097, 8191, 8192, 12288, 479999, 480000, 480001};

double convolvedSample(const std::vector<float>& x, const std::vector<float>& h, std::size_t n) {
  double sum = 0;
  const std::size_t taps = std::min(h.size(), n + 1);
  for (std::size_t m = 0; m < taps; ++m) sum += double(h[m]) * double(x[n - m]);
  return sum;
}

}  // namespace

LinearReference::LinearReference(const StereoSignal& input, const StereoSignal& impulseResponse,
                                 std::size_t audioFrames) {
  for (std::size_t edge : kEdges)
    if (edge < audioFrames) frames.push_back(edge);
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  for (std::size_t i = 0; i < kRandomFrames && audioFrames > 0; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    frames.push_back(std::size_t(state >> 33) % audioFrames);
  }
  // The last frames hold the most taps of a long response.
  if (audioFrames > 0) frames.push_back(audioFrames - 1);
  for (int c = 0; c < 2; ++c)
    for (std::size_t n : frames) {
      const double value = double(input[c][n]) + kWetScale * convolvedSample(input[c], impulseResponse[c], n);
      expected[c].push_back(value);
      peak = std::max(peak, std::fabs(value));
    }
}

double LinearReference::relativeError(const StereoSignal& input, const SharedStereo& output,
                                      std::size_t latency, bool wetOnly) const {
  double worst = 0;
  for (int c = 0; c < 2; ++c)
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const std::size_t at = frames[i] + latency;
      if (at >= output.size()) return std::numeric_limits<double>::infinity();
      const double got = wetOnly ? double(input[c][frames[i]]) + kWetScale * double(output.channel(c)[at])
                                 : double(output.channel(c)[at]);
      worst = std::max(worst, std::fabs(got - expected[c][i]));
    }
  return worst / std::max(peak, std::numeric_limits<double>::min());
}

}  // namespace bench
