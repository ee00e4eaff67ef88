#include "irLib/HeadConvolver.h"

#include <fftw3.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace IRLib {

namespace {

constexpr std::size_t kPartition = headPartitionLength;
constexpr std::size_t kTransform = 2 * kPartition;
constexpr std::size_t kBins = kPartition + 1;
// Rows of bins start on 32-byte boundaries, so the bin loops vectorise.
constexpr std::size_t kBinStride = (kBins + 7) / 8 * 8;

// One pair of transform plans for every instance. FFTW's planner is not
// thread-safe by itself and other code in the process (our CPU runtime, other
// plug-ins) may plan at the same time, so it is made thread-safe first. The
// plans run through the new-array functions, which are safe from any thread,
// on buffers that fftwf_malloc aligned as the plans expect.
struct TransformPlans {
  fftwf_plan forward = nullptr;
  fftwf_plan inverse = nullptr;
};

const TransformPlans* sharedPlans() {
  static std::mutex planLock;
  static TransformPlans plans;
  std::lock_guard<std::mutex> guard(planLock);
  if (plans.forward && plans.inverse) return &plans;
  fftwf_make_planner_thread_safe();
  float* samples = fftwf_alloc_real(kTransform);
  fftwf_complex* spectrum = fftwf_alloc_complex(kBins);
  if (samples && spectrum) {
    const unsigned flags = FFTW_ESTIMATE | FFTW_DESTROY_INPUT;
    if (!plans.forward) plans.forward = fftwf_plan_dft_r2c_1d(static_cast<int>(kTransform), samples, spectrum, flags);
    if (!plans.inverse) plans.inverse = fftwf_plan_dft_c2r_1d(static_cast<int>(kTransform), spectrum, samples, flags);
  }
  fftwf_free(samples);
  fftwf_free(spectrum);
  return (plans.forward && plans.inverse) ? &plans : nullptr;
}

// A zeroed, SIMD-aligned float array from FFTW's allocator.
class AlignedFloats {
 public:
  AlignedFloats() = default;
  ~AlignedFloats() { fftwf_free(data); }
  AlignedFloats(const AlignedFloats&) = delete;
  AlignedFloats& operator=(const AlignedFloats&) = delete;

  bool allocate(std::size_t count) {
    fftwf_free(data);
    data = fftwf_alloc_real(std::max<std::size_t>(count, 1));
    size = data ? count : 0;
    clear();
    return data != nullptr;
  }
  void clear() {
    if (data) std::memset(data, 0, size * sizeof(float));
  }
  float* get() const { return data; }

 private:
  float* data = nullptr;
  std::size_t size = 0;
};

}  // namespace

struct HeadConvolver::Buffers {
  const TransformPlans* plans = nullptr;
  AlignedFloats history;        // per input: the previous and the current partition
  AlignedFloats ringReal;       // per input and slot: spectra of recent partitions
  AlignedFloats ringImaginary;
  AlignedFloats directTaps;     // per path: the first partition, reversed
  AlignedFloats spectraReal;    // per path and partition k >= 1: its spectrum, scaled
  AlignedFloats spectraImaginary;
  AlignedFloats pending;        // per output: what the later partitions add to this partition
  AlignedFloats sums;           // per output: the current segment's convolution
  AlignedFloats transformInput;
  AlignedFloats transformOutput;
  AlignedFloats accumulatorReal;
  AlignedFloats accumulatorImaginary;
  fftwf_complex* spectrum = nullptr;

  ~Buffers() { fftwf_free(spectrum); }
};

HeadConvolver::HeadConvolver() = default;
HeadConvolver::~HeadConvolver() = default;

bool HeadConvolver::prepare(const std::vector<HeadPath>& requested, std::size_t channelCount) {
  paths.clear();
  buffers.reset();
  channels = 0;
  for (const HeadPath& path : requested) {
    if (path.input >= channelCount || path.output >= channelCount || path.response.size() > headLength) return false;
  }
  try {
    auto made = std::make_unique<Buffers>();
    made->plans = sharedPlans();
    if (!made->plans) return false;
    std::vector<PreparedPath> prepared;
    std::size_t slots = 1;
    for (const HeadPath& path : requested) {
      const std::size_t partitions = (path.response.size() + kPartition - 1) / kPartition;
      const std::size_t spectrumPartitions = partitions > 1 ? partitions - 1 : 0;
      prepared.push_back(PreparedPath{path.input, path.output, spectrumPartitions});
      slots = std::max(slots, spectrumPartitions);
    }
    const std::size_t pathCount = requested.size();
    const bool allocated = made->history.allocate(channelCount * 2 * kPartition) &&
                           made->ringReal.allocate(channelCount * slots * kBinStride) &&
                           made->ringImaginary.allocate(channelCount * slots * kBinStride) &&
                           made->directTaps.allocate(pathCount * kPartition) &&
                           made->spectraReal.allocate(pathCount * slots * kBinStride) &&
                           made->spectraImaginary.allocate(pathCount * slots * kBinStride) &&
                           made->pending.allocate(channelCount * kPartition) &&
                           made->sums.allocate(channelCount * kPartition) &&
                           made->transformInput.allocate(kTransform) &&
                           made->transformOutput.allocate(kTransform) &&
                           made->accumulatorReal.allocate(kBinStride) &&
                           made->accumulatorImaginary.allocate(kBinStride);
    made->spectrum = fftwf_alloc_complex(kBins);
    if (!allocated || !made->spectrum) return false;

    // The inverse transform is unnormalised: the partition spectra carry 1/N.
    const float scale = 1.0f / static_cast<float>(kTransform);
    for (std::size_t p = 0; p < pathCount; ++p) {
      const std::vector<float>& response = requested[p].response;
      float* taps = made->directTaps.get() + p * kPartition;
      for (std::size_t t = 0; t < kPartition && t < response.size(); ++t) taps[kPartition - 1 - t] = response[t];
      for (std::size_t k = 1; k <= prepared[p].spectrumPartitions; ++k) {
        float* input = made->transformInput.get();
        std::memset(input, 0, kTransform * sizeof(float));
        const std::size_t begin = k * kPartition;
        const std::size_t end = std::min(response.size(), begin + kPartition);
        std::copy(response.begin() + static_cast<std::ptrdiff_t>(begin),
                  response.begin() + static_cast<std::ptrdiff_t>(end), input);
        fftwf_execute_dft_r2c(made->plans->forward, input, made->spectrum);
        const std::size_t row = (p * slots + (k - 1)) * kBinStride;
        for (std::size_t bin = 0; bin < kBins; ++bin) {
          made->spectraReal.get()[row + bin] = made->spectrum[bin][0] * scale;
          made->spectraImaginary.get()[row + bin] = made->spectrum[bin][1] * scale;
        }
      }
    }
    paths.swap(prepared);
    ringSlots = slots;
    buffers = std::move(made);
  } catch (const std::bad_alloc&) {
    paths.clear();
    return false;
  }
  channels = channelCount;
  reset();
  return true;
}

void HeadConvolver::reset() {
  if (!buffers) return;
  buffers->history.clear();
  buffers->ringReal.clear();
  buffers->ringImaginary.clear();
  buffers->pending.clear();
  ringPosition = 0;
  filled = 0;
}

void HeadConvolver::process(const float* const* inputs, float* const* outputs, std::uint32_t frames,
                            const HeadLevels& levels) {
  if (!buffers) return;
  // Segments never cross a partition boundary: each ends either with the
  // host's block or with a complete partition of input.
  for (std::size_t done = 0; done < frames;) {
    const std::size_t count = std::min<std::size_t>(frames - done, kPartition - filled);
    processSegment(inputs, outputs, done, count, levels);
    done += count;
    filled += count;
    if (filled == kPartition) completePartition();
  }
}

void HeadConvolver::processSegment(const float* const* inputs, float* const* outputs, std::size_t offset,
                                   std::size_t count, const HeadLevels& levels) {
  // Every input is taken before any output is written: in-place buffers work.
  for (std::size_t c = 0; c < channels; ++c) {
    float* current = buffers->history.get() + c * 2 * kPartition + kPartition + filled;
    for (std::size_t i = 0; i < count; ++i) current[i] = inputs[c][offset + i] * levels.input;
  }
  for (std::size_t o = 0; o < channels; ++o) {
    float* sums = buffers->sums.get() + o * kPartition;
    std::copy_n(buffers->pending.get() + o * kPartition + filled, count, sums);
  }
  for (std::size_t p = 0; p < paths.size(); ++p) {
    directPartition(paths[p], p, filled, count, buffers->sums.get() + paths[p].output * kPartition);
  }
  const float wetGain = levels.wet * levels.wetScale * levels.output;
  const float dryGain = levels.dry * levels.output;
  for (std::size_t o = 0; o < channels; ++o) {
    const float* dry = buffers->history.get() + o * 2 * kPartition + kPartition + filled;
    const float* sums = buffers->sums.get() + o * kPartition;
    float* output = outputs[o] + offset;
    for (std::size_t i = 0; i < count; ++i) output[i] = dryGain * dry[i] + wetGain * sums[i];
  }
}

void HeadConvolver::directPartition(const PreparedPath& path, std::size_t pathIndex, std::size_t start,
                                    std::size_t count, float* sums) const {
  // sums[i] += sum over t of taps[t] x history[start + i + 1 + t], with the
  // taps reversed: the loop over i is a plain multiply-add the compiler
  // vectorises.
  const float* taps = buffers->directTaps.get() + pathIndex * kPartition;
  const float* history = buffers->history.get() + path.input * 2 * kPartition + start + 1;
  for (std::size_t t = 0; t < kPartition; ++t) {
    const float tap = taps[t];
    const float* samples = history + t;
    for (std::size_t i = 0; i < count; ++i) sums[i] += tap * samples[i];
  }
}

void HeadConvolver::completePartition() {
  filled = 0;
  if (ringSlots == 0 || paths.empty()) return;
  const std::size_t rowStride = ringSlots * kBinStride;
  for (std::size_t c = 0; c < channels; ++c) {
    float* history = buffers->history.get() + c * 2 * kPartition;
    float* input = buffers->transformInput.get();
    std::copy_n(history, kTransform, input);
    fftwf_execute_dft_r2c(buffers->plans->forward, input, buffers->spectrum);
    float* real = buffers->ringReal.get() + c * rowStride + ringPosition * kBinStride;
    float* imaginary = buffers->ringImaginary.get() + c * rowStride + ringPosition * kBinStride;
    for (std::size_t bin = 0; bin < kBins; ++bin) {
      real[bin] = buffers->spectrum[bin][0];
      imaginary[bin] = buffers->spectrum[bin][1];
    }
    // The current partition becomes the previous one.
    std::copy_n(history + kPartition, kPartition, history);
  }
  for (std::size_t o = 0; o < channels; ++o) accumulateSpectra(o);
  ringPosition = (ringPosition + 1) % ringSlots;
}

void HeadConvolver::accumulateSpectra(std::size_t output) {
  float* sumReal = buffers->accumulatorReal.get();
  float* sumImaginary = buffers->accumulatorImaginary.get();
  std::fill_n(sumReal, kBinStride, 0.0f);
  std::fill_n(sumImaginary, kBinStride, 0.0f);
  bool any = false;
  const std::size_t rowStride = ringSlots * kBinStride;
  for (std::size_t p = 0; p < paths.size(); ++p) {
    const PreparedPath& path = paths[p];
    if (path.output != output) continue;
    // Partition k meets the input spectrum of k - 1 partitions before the
    // newest one: the newest (just written) slot serves k = 1.
    for (std::size_t k = 1; k <= path.spectrumPartitions; ++k) {
      const std::size_t slot = (ringPosition + ringSlots - (k - 1)) % ringSlots;
      const float* xr = buffers->ringReal.get() + path.input * rowStride + slot * kBinStride;
      const float* xi = buffers->ringImaginary.get() + path.input * rowStride + slot * kBinStride;
      const float* hr = buffers->spectraReal.get() + (p * ringSlots + (k - 1)) * kBinStride;
      const float* hi = buffers->spectraImaginary.get() + (p * ringSlots + (k - 1)) * kBinStride;
      for (std::size_t bin = 0; bin < kBinStride; ++bin) {
        sumReal[bin] += xr[bin] * hr[bin] - xi[bin] * hi[bin];
        sumImaginary[bin] += xr[bin] * hi[bin] + xi[bin] * hr[bin];
      }
      any = true;
    }
  }
  float* pending = buffers->pending.get() + output * kPartition;
  if (!any) {
    std::fill_n(pending, kPartition, 0.0f);
    return;
  }
  for (std::size_t bin = 0; bin < kBins; ++bin) {
    buffers->spectrum[bin][0] = sumReal[bin];
    buffers->spectrum[bin][1] = sumImaginary[bin];
  }
  float* samples = buffers->transformOutput.get();
  fftwf_execute_dft_c2r(buffers->plans->inverse, buffers->spectrum, samples);
  // Overlap-save: the second half is the linear part.
  std::copy_n(samples + kPartition, kPartition, pending);
}

}  // namespace IRLib
