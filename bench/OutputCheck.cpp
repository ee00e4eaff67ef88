#include "bench/OutputCheck.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace bench {
namespace {

constexpr float kWetScale = 0.1f;
constexpr int kLatencySearchLimit = 16384;
constexpr int kLatencySearchStep = 64;
constexpr std::size_t kLatencySearchFrames = 32768;

double maxError(const StereoSignal& input, const StereoSignal& reference, const SharedStereo& output,
                std::size_t frames, std::size_t latency, bool wetOnly) {
  double worst = 0;
  for (int c = 0; c < 2; ++c) {
    const float* got = output.channel(c);
    for (std::size_t t = 0; t < frames && t + latency < output.size(); ++t) {
      const float value = wetOnly ? input[c][t] + kWetScale * got[t + latency] : got[t + latency];
      worst = std::max(worst, double(std::fabs(value - reference[c][t])));
    }
  }
  return worst;
}

double peak(const StereoSignal& signal, std::size_t frames) {
  double largest = 0;
  for (const std::vector<float>& channel : signal)
    for (std::size_t t = 0; t < frames && t < channel.size(); ++t)
      largest = std::max(largest, double(std::fabs(channel[t])));
  return largest;
}

}  // namespace

OutputAgreement compareOutput(const StereoSignal& input, const StereoSignal& reference,
                              const SharedStereo& output, std::size_t frames, int latency,
                              bool wetOnly) {
  OutputAgreement agreement;
  agreement.compared = true;
  agreement.latencyFrames = latency;
  if (latency < 0) {
    double best = std::numeric_limits<double>::max();
    const std::size_t probe = std::min(frames, kLatencySearchFrames);
    for (int lag = 0; lag <= kLatencySearchLimit; lag += kLatencySearchStep) {
      const double error = maxError(input, reference, output, probe, std::size_t(lag), wetOnly);
      if (error < best) {
        best = error;
        agreement.latencyFrames = lag;
      }
    }
  }
  const double scale = std::max(peak(reference, frames), std::numeric_limits<double>::min());
  agreement.relativeMaxError =
      maxError(input, reference, output, frames, std::size_t(agreement.latencyFrames), wetOnly) / scale;
  return agreement;
}

}  // namespace bench
