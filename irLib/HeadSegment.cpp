#include "irLib/HeadSegment.h"

#include <fftw3.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

namespace IRLib {

namespace {

struct TransformPlans {
  fftwf_plan forward = nullptr;
  fftwf_plan inverse = nullptr;
};

// One pair of plans per transform size for every instance. FFTW's planner is
// not thread-safe by itself and other code in the process (our CPU runtime,
// other plug-ins) may plan at the same time, so it is made thread-safe first.
// The plans run through the new-array functions, which are safe from any
// thread, on buffers that fftwf_malloc aligned as the plans expect.
const TransformPlans* plansFor(std::size_t size) {
  static std::mutex planLock;
  // Never destroyed: the plans live as long as the process, and stay
  // reachable for the leak checker after static destructors have run.
  static auto* plans = new std::map<std::size_t, TransformPlans>;
  std::lock_guard<std::mutex> guard(planLock);
  TransformPlans& entry = (*plans)[size];
  if (entry.forward && entry.inverse) return &entry;
  fftwf_make_planner_thread_safe();
  float* samples = fftwf_alloc_real(size);
  fftwf_complex* spectrum = fftwf_alloc_complex(size / 2 + 1);
  if (samples && spectrum) {
    const unsigned flags = FFTW_ESTIMATE | FFTW_DESTROY_INPUT;
    const int n = static_cast<int>(size);
    if (!entry.forward) entry.forward = fftwf_plan_dft_r2c_1d(n, samples, spectrum, flags);
    if (!entry.inverse) entry.inverse = fftwf_plan_dft_c2r_1d(n, spectrum, samples, flags);
  }
  fftwf_free(samples);
  fftwf_free(spectrum);
  return (entry.forward && entry.inverse) ? &entry : nullptr;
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

// sum += x times h, bin by bin, on split real and imaginary rows; the wider
// vectors where the processor has them, the same arithmetic either way.
__attribute__((always_inline)) inline void multiplyAddTo(const float* __restrict xr, const float* __restrict xi,
                                                         const float* __restrict hr, const float* __restrict hi,
                                                         float* __restrict sumReal, float* __restrict sumImaginary,
                                                         std::size_t count) {
  for (std::size_t bin = 0; bin < count; ++bin) {
    sumReal[bin] += xr[bin] * hr[bin] - xi[bin] * hi[bin];
    sumImaginary[bin] += xr[bin] * hi[bin] + xi[bin] * hr[bin];
  }
}

__attribute__((target("avx2"))) void multiplyAddAvx2(const float* __restrict xr, const float* __restrict xi,
                                                     const float* __restrict hr, const float* __restrict hi,
                                                     float* __restrict sumReal, float* __restrict sumImaginary,
                                                     std::size_t count) {
  multiplyAddTo(xr, xi, hr, hi, sumReal, sumImaginary, count);
}

void multiplyAddPlain(const float* __restrict xr, const float* __restrict xi, const float* __restrict hr,
                      const float* __restrict hi, float* __restrict sumReal, float* __restrict sumImaginary,
                      std::size_t count) {
  multiplyAddTo(xr, xi, hr, hi, sumReal, sumImaginary, count);
}

// Chosen as the library loads, not by an indirect function: those resolve
// before a sanitizer's runtime is up.
const bool processorHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);

void multiplyAdd(const float* __restrict xr, const float* __restrict xi, const float* __restrict hr,
                 const float* __restrict hi, float* __restrict sumReal, float* __restrict sumImaginary,
                 std::size_t count) {
  if (processorHasAvx2) {
    multiplyAddAvx2(xr, xi, hr, hi, sumReal, sumImaginary, count);
  } else {
    multiplyAddPlain(xr, xi, hr, hi, sumReal, sumImaginary, count);
  }
}

}  // namespace

struct HeadSegment::Buffers {
  const TransformPlans* plans = nullptr;
  AlignedFloats history;  // per input: the previous and the current partition
  AlignedFloats ringReal;  // per input and slot: spectra of recent partitions
  AlignedFloats ringImaginary;
  AlignedFloats spectraReal;  // per path and partition: the response's spectrum, scaled
  AlignedFloats spectraImaginary;
  AlignedFloats pending;  // per output: what this segment adds to the current partition
  AlignedFloats transformSamples;
  AlignedFloats sumReal;
  AlignedFloats sumImaginary;
  fftwf_complex* spectrum = nullptr;

  ~Buffers() { fftwf_free(spectrum); }
};

HeadSegment::HeadSegment() = default;
HeadSegment::~HeadSegment() = default;
HeadSegment::HeadSegment(HeadSegment&&) noexcept = default;
HeadSegment& HeadSegment::operator=(HeadSegment&&) noexcept = default;

bool HeadSegment::prepare(const std::vector<HeadPath>& requested, std::size_t channelCount,
                          std::size_t partitionLength, std::size_t end) {
  partition = partitionLength;
  bins = partition + 1;
  binStride = (bins + 7) / 8 * 8;  // rows on 32-byte boundaries: the bin loops vectorise
  const std::size_t transform = 2 * partition;
  std::vector<PreparedPath> prepared;
  std::size_t slotCount = 1;
  for (const HeadPath& path : requested) {
    const std::size_t covered = std::min(path.response.size(), end);
    const std::size_t partitions = covered > partition ? (covered - partition + partition - 1) / partition : 0;
    prepared.push_back(PreparedPath{path.input, path.output, partitions});
    slotCount = std::max(slotCount, partitions);
  }
  auto made = std::make_unique<Buffers>();
  made->plans = plansFor(transform);
  if (!made->plans) return false;
  const std::size_t pathCount = requested.size();
  const bool allocated = made->history.allocate(channelCount * transform) &&
                         made->ringReal.allocate(channelCount * slotCount * binStride) &&
                         made->ringImaginary.allocate(channelCount * slotCount * binStride) &&
                         made->spectraReal.allocate(pathCount * slotCount * binStride) &&
                         made->spectraImaginary.allocate(pathCount * slotCount * binStride) &&
                         made->pending.allocate(channelCount * partition) &&
                         made->transformSamples.allocate(transform) && made->sumReal.allocate(binStride) &&
                         made->sumImaginary.allocate(binStride);
  made->spectrum = fftwf_alloc_complex(bins);
  if (!allocated || !made->spectrum) return false;

  // The inverse transform is unnormalised: the response spectra carry 1/N.
  const float scale = 1.0f / static_cast<float>(transform);
  for (std::size_t p = 0; p < pathCount; ++p) {
    const std::vector<float>& response = requested[p].response;
    const std::size_t covered = std::min(response.size(), end);
    for (std::size_t k = 0; k < prepared[p].partitions; ++k) {
      float* samples = made->transformSamples.get();
      std::memset(samples, 0, transform * sizeof(float));
      const std::size_t begin = (k + 1) * partition;
      std::copy(response.begin() + static_cast<std::ptrdiff_t>(begin),
                response.begin() + static_cast<std::ptrdiff_t>(std::min(covered, begin + partition)), samples);
      fftwf_execute_dft_r2c(made->plans->forward, samples, made->spectrum);
      const std::size_t row = (p * slotCount + k) * binStride;
      for (std::size_t bin = 0; bin < bins; ++bin) {
        made->spectraReal.get()[row + bin] = made->spectrum[bin][0] * scale;
        made->spectraImaginary.get()[row + bin] = made->spectrum[bin][1] * scale;
      }
    }
  }
  paths.swap(prepared);
  slots = slotCount;
  channels = channelCount;
  buffers = std::move(made);
  reset();
  return true;
}

void HeadSegment::reset() {
  filled = 0;
  ringPosition = 0;
  if (!buffers) return;
  buffers->history.clear();
  buffers->ringReal.clear();
  buffers->ringImaginary.clear();
  buffers->pending.clear();
}

void HeadSegment::process(const float* const* inputs, float* const* sums, std::size_t count) {
  for (std::size_t c = 0; c < channels; ++c) {
    std::copy_n(inputs[c], count, buffers->history.get() + c * 2 * partition + partition + filled);
  }
  for (std::size_t o = 0; o < channels; ++o) {
    const float* pending = buffers->pending.get() + o * partition + filled;
    for (std::size_t i = 0; i < count; ++i) sums[o][i] += pending[i];
  }
  filled += count;
  if (filled == partition) completePartition();
}

void HeadSegment::completePartition() {
  filled = 0;
  const std::size_t rowStride = slots * binStride;
  for (std::size_t c = 0; c < channels; ++c) {
    float* history = buffers->history.get() + c * 2 * partition;
    float* samples = buffers->transformSamples.get();
    std::copy_n(history, 2 * partition, samples);
    fftwf_execute_dft_r2c(buffers->plans->forward, samples, buffers->spectrum);
    float* real = buffers->ringReal.get() + c * rowStride + ringPosition * binStride;
    float* imaginary = buffers->ringImaginary.get() + c * rowStride + ringPosition * binStride;
    for (std::size_t bin = 0; bin < bins; ++bin) {
      real[bin] = buffers->spectrum[bin][0];
      imaginary[bin] = buffers->spectrum[bin][1];
    }
    // The current partition becomes the previous one.
    std::copy_n(history + partition, partition, history);
  }
  for (std::size_t o = 0; o < channels; ++o) accumulate(o);
  ringPosition = (ringPosition + 1) % slots;
}

void HeadSegment::accumulate(std::size_t output) {
  float* sumReal = buffers->sumReal.get();
  float* sumImaginary = buffers->sumImaginary.get();
  std::fill_n(sumReal, binStride, 0.0f);
  std::fill_n(sumImaginary, binStride, 0.0f);
  bool any = false;
  const std::size_t rowStride = slots * binStride;
  for (std::size_t p = 0; p < paths.size(); ++p) {
    const PreparedPath& path = paths[p];
    if (path.output != output) continue;
    // Partition k (from 0: the segment's first) meets the input spectrum k
    // partitions before the newest, which was just written.
    for (std::size_t k = 0; k < path.partitions; ++k) {
      const std::size_t slot = (ringPosition + slots - k) % slots;
      const float* xr = buffers->ringReal.get() + path.input * rowStride + slot * binStride;
      const float* xi = buffers->ringImaginary.get() + path.input * rowStride + slot * binStride;
      const float* hr = buffers->spectraReal.get() + (p * slots + k) * binStride;
      const float* hi = buffers->spectraImaginary.get() + (p * slots + k) * binStride;
      multiplyAdd(xr, xi, hr, hi, sumReal, sumImaginary, binStride);
      any = true;
    }
  }
  float* pending = buffers->pending.get() + output * partition;
  if (!any) {
    std::fill_n(pending, partition, 0.0f);
    return;
  }
  for (std::size_t bin = 0; bin < bins; ++bin) {
    buffers->spectrum[bin][0] = sumReal[bin];
    buffers->spectrum[bin][1] = sumImaginary[bin];
  }
  float* samples = buffers->transformSamples.get();
  fftwf_execute_dft_c2r(buffers->plans->inverse, buffers->spectrum, samples);
  // Overlap-save: the second half is the linear part.
  std::copy_n(samples + partition, partition, pending);
}

}  // namespace IRLib
