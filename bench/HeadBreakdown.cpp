#include "bench/HeadBreakdown.h"

#include <time.h>

#include <algorithm>

#include "irLib/HeadConvolver.h"

namespace bench {
namespace {

constexpr unsigned kCallFrames = 64;
constexpr int kRuns = 3;
// Where the head's parts end: the direct part, the 64-sample partitions,
// the 512-sample partitions (the whole head).
constexpr std::size_t kPartEnds[] = {IRLib::headPartitionLength, 512, IRLib::headLength};

double threadSeconds() {
  timespec used{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
  return double(used.tv_sec) + 1e-9 * double(used.tv_nsec);
}

// CPU per audio second of a head on the response's first `length` samples.
double headCost(const StereoSignal& response, std::size_t length, const StereoSignal& input) {
  std::vector<IRLib::HeadPath> paths(2);
  for (std::size_t channel = 0; channel < 2; ++channel) {
    paths[channel].input = paths[channel].output = channel;
    const std::size_t kept = std::min(length, response[channel].size());
    paths[channel].response.assign(response[channel].begin(), response[channel].begin() + long(kept));
  }
  IRLib::HeadConvolver head;
  if (!head.prepare(paths, 2)) return 0;
  const IRLib::MixLevels levels;
  std::vector<float> left(kCallFrames), right(kCallFrames);
  float* out[2] = {left.data(), right.data()};
  const std::size_t frames = input[0].size() / kCallFrames * kCallFrames;
  double best = 0;
  for (int run = 0; run < kRuns; ++run) {
    head.reset();
    const double before = threadSeconds();
    for (std::size_t at = 0; at < frames; at += kCallFrames) {
      const float* in[2] = {input[0].data() + at, input[1].data() + at};
      head.process(in, out, kCallFrames, levels);
    }
    const double seconds = threadSeconds() - before;
    best = run == 0 ? seconds : std::min(best, seconds);
  }
  return frames > 0 ? best / (double(frames) / kSampleRate) : 0;
}

}  // namespace

HeadShares measureHeadShares(const StereoSignal& response, const StereoSignal& input) {
  double costs[3] = {};
  for (std::size_t part = 0; part < 3; ++part) costs[part] = headCost(response, kPartEnds[part], input);
  HeadShares shares;
  shares.direct = costs[0];
  shares.partitions64 = std::max(0.0, costs[1] - costs[0]);
  shares.partitions512 = std::max(0.0, costs[2] - costs[1]);
  shares.measured = true;
  return shares;
}

}  // namespace bench
