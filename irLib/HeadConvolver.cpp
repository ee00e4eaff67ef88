#include "irLib/HeadConvolver.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "irLib/HeadSegment.h"

namespace IRLib {

namespace {

// A gain of 0 removes its term: an infinite wet at Wet 0 leaves the dry
// signal alone instead of making it NaN.
void mixTerms(float* output, const float* dry, float dryGain, const float* wet, float wetGain, std::size_t count) {
  if (dryGain != 0.0f && wetGain != 0.0f) {
    for (std::size_t i = 0; i < count; ++i) output[i] = dryGain * dry[i] + wetGain * wet[i];
  } else if (dryGain != 0.0f) {
    for (std::size_t i = 0; i < count; ++i) output[i] = dryGain * dry[i] + 0.0f;
  } else if (wetGain != 0.0f) {
    for (std::size_t i = 0; i < count; ++i) output[i] = 0.0f + wetGain * wet[i];
  } else {
    std::fill_n(output, count, 0.0f);
  }
}


constexpr std::size_t kDirect = headPartitionLength;
// The audio callback keeps per-channel pointers on its stack.
constexpr std::size_t kMaxChannels = 2;

// Partition lengths of the segments after the direct part, and where each
// segment ends; a segment starts where the one before it ends, which must
// be its own partition length. 64 then 512 needs about a ninth of the
// multiply-adds of 64-sample partitions throughout (measured: a fifth of the
// time), at one 1024-point transform pair per 512 samples.
struct SegmentLayout {
  std::size_t partitionLength;
  std::size_t end;
};
constexpr SegmentLayout kSegments[] = {{kDirect, 512}, {512, headLength}};

// sums[i] += sum over t of taps[t] x history[i + t] (the taps reversed),
// each sum's terms added in the order of t. Sixteen sums at a time stay in
// registers across all taps instead of going to memory once per tap.
using Lanes = float __attribute__((vector_size(32)));
constexpr std::size_t kLanes = sizeof(Lanes) / sizeof(float);
constexpr std::size_t kBlock = 2 * kLanes;

// Through a reference: a returned vector of this width would change the
// calling convention between the two builds of the caller.
inline void loadLanes(Lanes& lanes, const float* from) { std::memcpy(&lanes, from, sizeof lanes); }

// Compiled twice, for the processor at hand (below): the same arithmetic either way.
__attribute__((always_inline)) inline void addDirectTapsTo(const float* taps, const float* history, float* sums,
                                                           std::size_t count) {
  std::size_t i = 0;
  for (; i + kBlock <= count; i += kBlock) {
    Lanes low, high, samples;
    loadLanes(low, sums + i);
    loadLanes(high, sums + i + kLanes);
    for (std::size_t t = 0; t < kDirect; ++t) {
      const float tap = taps[t];
      loadLanes(samples, history + i + t);
      low += tap * samples;
      loadLanes(samples, history + i + t + kLanes);
      high += tap * samples;
    }
    std::memcpy(sums + i, &low, sizeof low);
    std::memcpy(sums + i + kLanes, &high, sizeof high);
  }
  for (std::size_t t = 0; t < kDirect; ++t) {
    const float tap = taps[t];
    for (std::size_t j = i; j < count; ++j) sums[j] += tap * history[j + t];
  }
}

__attribute__((target("avx2"))) void addDirectTapsAvx2(const float* taps, const float* history, float* sums,
                                                        std::size_t count) {
  addDirectTapsTo(taps, history, sums, count);
}

void addDirectTapsPlain(const float* taps, const float* history, float* sums, std::size_t count) {
  addDirectTapsTo(taps, history, sums, count);
}

// Chosen as the library loads, not by an indirect function: those resolve
// before a sanitizer's runtime is up.
const bool processorHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);

void addDirectTaps(const float* taps, const float* history, float* sums, std::size_t count) {
  if (processorHasAvx2) {
    addDirectTapsAvx2(taps, history, sums, count);
  } else {
    addDirectTapsPlain(taps, history, sums, count);
  }
}

}  // namespace

struct HeadConvolver::Buffers {
  std::vector<float> history;     // per input: the previous and the current direct partition
  std::vector<float> directTaps;  // per path: the direct partition, reversed
  std::vector<float> sums;        // per output: the current stretch's convolution
};

HeadConvolver::HeadConvolver() = default;
HeadConvolver::~HeadConvolver() = default;

bool HeadConvolver::prepare(const std::vector<HeadPath>& requested, std::size_t channelCount,
                            const CancellationToken* cancel) {
  paths.clear();
  segments.clear();
  buffers.reset();
  channels = 0;
  if (channelCount > kMaxChannels) return false;
  for (const HeadPath& path : requested) {
    if (path.input >= channelCount || path.output >= channelCount || path.response.size() > headLength) return false;
  }
  try {
    auto made = std::make_unique<Buffers>();
    made->history.assign(channelCount * 2 * kDirect, 0.0f);
    made->directTaps.assign(requested.size() * kDirect, 0.0f);
    made->sums.assign(channelCount * kDirect, 0.0f);
    std::vector<DirectPath> direct;
    for (std::size_t p = 0; p < requested.size(); ++p) {
      const std::vector<float>& response = requested[p].response;
      float* taps = made->directTaps.data() + p * kDirect;
      for (std::size_t t = 0; t < kDirect && t < response.size(); ++t) taps[kDirect - 1 - t] = response[t];
      direct.push_back(DirectPath{requested[p].input, requested[p].output});
    }
    std::vector<HeadSegment> prepared;
    for (const SegmentLayout& layout : kSegments) {
      if (cancelRequested(cancel)) return false;
      prepared.emplace_back();
      if (!prepared.back().prepare(requested, channelCount, layout.partitionLength, layout.end)) return false;
    }
    paths.swap(direct);
    segments.swap(prepared);
    buffers = std::move(made);
  } catch (const std::bad_alloc&) {
    paths.clear();
    segments.clear();
    return false;
  }
  channels = channelCount;
  reset();
  return true;
}

void HeadConvolver::reset() {
  filled = 0;
  if (!buffers) return;
  std::fill(buffers->history.begin(), buffers->history.end(), 0.0f);
  for (HeadSegment& segment : segments) segment.reset();
}

void HeadConvolver::process(const float* const* inputs, float* const* outputs, std::uint32_t frames,
                            const MixLevels& levels, float scale) {
  if (!buffers) return;
  for (std::size_t done = 0; done < frames;) {
    const std::size_t count = nextStretch(frames - done);
    processStretch(inputs, outputs, done, count, levels, scale);
    done += count;
  }
}

std::size_t HeadConvolver::nextStretch(std::size_t remaining) const {
  // A stretch never crosses a partition boundary of the direct part or of
  // any segment: each completes its partition exactly at a stretch's end.
  std::size_t count = std::min(remaining, kDirect - filled);
  for (const HeadSegment& segment : segments) count = std::min(count, segment.untilBoundary());
  return count;
}

void HeadConvolver::processStretch(const float* const* inputs, float* const* outputs, std::size_t offset,
                                   std::size_t count, const MixLevels& levels, float scale) {
  // Every input is taken before any output is written: in-place buffers work.
  const float* current[kMaxChannels] = {};
  float* sums[kMaxChannels] = {};
  for (std::size_t c = 0; c < channels; ++c) {
    float* history = buffers->history.data() + c * 2 * kDirect + kDirect + filled;
    for (std::size_t i = 0; i < count; ++i) history[i] = inputs[c][offset + i] * levels.input;
    current[c] = history;
    sums[c] = buffers->sums.data() + c * kDirect;
    std::fill_n(sums[c], count, 0.0f);
  }
  for (std::size_t p = 0; p < paths.size(); ++p) directPartition(p, count, sums[paths[p].output]);
  for (HeadSegment& segment : segments) segment.process(current, sums, count);

  const float wetGain = levels.wet * scale * levels.output;
  const float dryGain = levels.dry * levels.output;
  for (std::size_t o = 0; o < channels; ++o) {
    float* output = outputs[o] + offset;
    mixTerms(output, current[o], dryGain, sums[o], wetGain, count);
  }
  filled += count;
  if (filled < kDirect) return;
  filled = 0;
  // The current direct partition becomes the previous one.
  for (std::size_t c = 0; c < channels; ++c) {
    float* history = buffers->history.data() + c * 2 * kDirect;
    std::copy_n(history + kDirect, kDirect, history);
  }
}

void HeadConvolver::directPartition(std::size_t pathIndex, std::size_t count, float* sums) const {
  const float* taps = buffers->directTaps.data() + pathIndex * kDirect;
  const float* history = buffers->history.data() + paths[pathIndex].input * 2 * kDirect + filled + 1;
  addDirectTaps(taps, history, sums, count);
}

}  // namespace IRLib
