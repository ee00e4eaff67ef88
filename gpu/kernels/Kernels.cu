// The engine's GPU kernels. Every kernel touches element
// i = blockIdx.x * blockDim.x + threadIdx.x (and row blockIdx.y where it has
// rows); a launch of the element-wise kernels covers exactly the elements it
// is meant to touch, so they have no bounds test; the delay line's bins
// (4097, odd) are bounded in the kernel. Single precision only, no shared
// memory, no atomics.
// The index is `auto`: 32-bit on the GPU, 64-bit in the host flavour's loops.
#include <cstddef>

#include "gpu/kernels/KernelSupport.h"

__global__ void ck_amplify(float* data, float gain) {
  KERNEL_THREADS {
    const auto i = blockIdx.x * blockDim.x + threadIdx.x;
    data[i] = data[i] * gain;
  }
}

// A gain of 0 removes its term: an infinite wet at Wet 0 leaves the dry
// signal alone instead of making it NaN.
__global__ void ck_add(float* dataDst, const float* dataSrc, float gainDst, float gainSrc) {
  KERNEL_THREADS {
    const auto i = blockIdx.x * blockDim.x + threadIdx.x;
    const float kept = gainDst != 0.0f ? dataDst[i] * gainDst : 0.0f;
    const float added = gainSrc != 0.0f ? dataSrc[i] * gainSrc : 0.0f;
    dataDst[i] = kept + added;
  }
}

// Row k = blockIdx.y multiplies the one input spectrum with the k-th spectrum
// of `ir` and adds the scaled product into the k-th spectrum of `dst`; the
// pitches count complex elements.
__global__ void ck_convolveAndAdd(const float2* audio, const float2* ir, float2* dst, float gain,
                                  unsigned irPitchInSamples, unsigned dstPitchInSamples) {
  const float2* irRow = ir + blockIdx.y * irPitchInSamples;
  float2* dstRow = dst + blockIdx.y * dstPitchInSamples;
  KERNEL_THREADS {
    const auto i = blockIdx.x * blockDim.x + threadIdx.x;
    const float2 a = audio[i];
    const float2 h = irRow[i];
    float2 d = dstRow[i];
    d.x = d.x + gain * (a.x * h.x - a.y * h.y);
    d.y = d.y + gain * (a.x * h.y + a.y * h.x);
    dstRow[i] = d;
  }
}

// total += p * q, complex.
#define MULTIPLY_ADD(total, p, q)                   \
  (total).x += (p).x * (q).x - (p).y * (q).y; \
  (total).y += (p).x * (q).y + (p).y * (q).x

// One partition run of a delay line: the products of `count` input spectra,
// `pitch` bins apart from `ring`, with as many partition spectra from
// `spectra`, added bin by bin into the thread's sums.
#define ACCUMULATE_RUN(ring, spectra, count)                               \
  for (unsigned run = 0; run < (count); ++run) {                           \
    const float2* a = (ring) + static_cast<std::size_t>(run) * pitch;      \
    const float2* h = (spectra) + static_cast<std::size_t>(run) * pitch;   \
    KERNEL_THREADS_BELOW(bins) {                                           \
      const auto i = blockIdx.x * blockDim.x + threadIdx.x;                \
      MULTIPLY_ADD(THREAD_VALUE(sum), a[i], h[i]);                         \
    }                                                                      \
  }

// Frequency-domain delay line: for every bin of `output`, the sum over one or
// two paths and over `partitions` partitions k of input spectrum
// (newest - k) times partition spectrum k, scaled by `gain`, written over
// `output` or, with `accumulate`, added to it. Each path's ring holds its
// input's last `ringSlots` spectra (at least `partitions`), the newest in
// slot `head` and older ones in the slots after it (wrapping), so that slot
// (head + k) mod ringSlots meets partition k. Spectra are `bins` long and
// `pitch` bins apart; `paths` is 1 or 2 (the second path's pointers are not
// read for 1). A thread per bin, 1-D blocks; a GPU thread keeps its sum in
// registers, the host flavour a tile's sums in an array.
__global__ void ck_sumDelayLine(float2* output, const float2* firstRing, const float2* firstSpectra,
                                unsigned firstHead, const float2* secondRing, const float2* secondSpectra,
                                unsigned secondHead, unsigned paths, unsigned ringSlots, unsigned partitions,
                                unsigned bins, unsigned pitch, float gain, bool accumulate) {
  KERNEL_BLOCK;
  KERNEL_THREAD_VALUES(float2, sum);
  KERNEL_THREADS_BELOW(bins) { THREAD_VALUE(sum) = float2{0.0f, 0.0f}; }
  for (unsigned path = 0; path < paths; ++path) {
    const float2* ring = path == 0 ? firstRing : secondRing;
    const float2* spectra = path == 0 ? firstSpectra : secondSpectra;
    const unsigned head = path == 0 ? firstHead : secondHead;
    const unsigned untilEnd = ringSlots - head < partitions ? ringSlots - head : partitions;
    ACCUMULATE_RUN(ring + static_cast<std::size_t>(head) * pitch, spectra, untilEnd);
    ACCUMULATE_RUN(ring, spectra + static_cast<std::size_t>(untilEnd) * pitch, partitions - untilEnd);
  }
  KERNEL_THREADS_BELOW(bins) {
    const auto i = blockIdx.x * blockDim.x + threadIdx.x;
    float2 value = float2{gain * THREAD_VALUE(sum).x, gain * THREAD_VALUE(sum).y};
    if (accumulate) {
      value.x += output[i].x;
      value.y += output[i].y;
    }
    output[i] = value;
  }
}

// A partition run of a delay line pair: as ACCUMULATE_RUN for `sum`, and the
// same input spectra with the next partition's spectra for `laterSum`.
#define ACCUMULATE_PAIR_RUN(ring, spectra, count)                          \
  for (unsigned run = 0; run < (count); ++run) {                           \
    const float2* a = (ring) + static_cast<std::size_t>(run) * pitch;      \
    const float2* h = (spectra) + static_cast<std::size_t>(run) * pitch;   \
    const float2* next = h + pitch;                                        \
    KERNEL_THREADS_BELOW(bins) {                                           \
      const auto i = blockIdx.x * blockDim.x + threadIdx.x;                \
      const float2 x = a[i];                                               \
      MULTIPLY_ADD(THREAD_VALUE(sum), x, h[i]);                            \
      MULTIPLY_ADD(THREAD_VALUE(laterSum), x, next[i]);                    \
    }                                                                      \
  }

// Two sums of a delay line from one pass over its input spectra: `output`
// as ck_sumDelayLine writes it, and `laterOutput`, the same spectra (newest
// - k) with partition spectrum k + 1, over one partition fewer. With the
// ring one spectrum older, that is the next block's sum without its newest
// term: the pair streams each spectrum once for two blocks. Written over
// both outputs.
__global__ void ck_sumDelayLinePair(float2* output, float2* laterOutput, const float2* firstRing,
                                    const float2* firstSpectra, unsigned firstHead, const float2* secondRing,
                                    const float2* secondSpectra, unsigned secondHead, unsigned paths,
                                    unsigned ringSlots, unsigned partitions, unsigned bins, unsigned pitch,
                                    float gain) {
  KERNEL_BLOCK;
  KERNEL_THREAD_VALUES(float2, sum);
  KERNEL_THREAD_VALUES(float2, laterSum);
  KERNEL_THREADS_BELOW(bins) {
    THREAD_VALUE(sum) = float2{0.0f, 0.0f};
    THREAD_VALUE(laterSum) = float2{0.0f, 0.0f};
  }
  for (unsigned path = 0; path < paths; ++path) {
    const float2* ring = path == 0 ? firstRing : secondRing;
    const float2* spectra = path == 0 ? firstSpectra : secondSpectra;
    const unsigned head = path == 0 ? firstHead : secondHead;
    // The last partition has no next one: the second sum stops one short.
    const unsigned paired = partitions > 0 ? partitions - 1 : 0;
    const unsigned untilEnd = ringSlots - head < paired ? ringSlots - head : paired;
    ACCUMULATE_PAIR_RUN(ring + static_cast<std::size_t>(head) * pitch, spectra, untilEnd);
    ACCUMULATE_PAIR_RUN(ring, spectra + static_cast<std::size_t>(untilEnd) * pitch, paired - untilEnd);
    if (partitions > 0) {
      const unsigned lastSlot = (head + paired) % ringSlots;
      ACCUMULATE_RUN(ring + static_cast<std::size_t>(lastSlot) * pitch,
                     spectra + static_cast<std::size_t>(paired) * pitch, 1u);
    }
  }
  KERNEL_THREADS_BELOW(bins) {
    const auto i = blockIdx.x * blockDim.x + threadIdx.x;
    output[i] = float2{gain * THREAD_VALUE(sum).x, gain * THREAD_VALUE(sum).y};
    laterOutput[i] = float2{gain * THREAD_VALUE(laterSum).x, gain * THREAD_VALUE(laterSum).y};
  }
}

#undef ACCUMULATE_PAIR_RUN
#undef ACCUMULATE_RUN
#undef MULTIPLY_ADD

// Kernels of the module that the engine does not launch.

__global__ void ck_invert(float* data) {
  KERNEL_THREADS {
    const auto i = blockIdx.x * blockDim.x + threadIdx.x;
    data[i] = -data[i];
  }
}

// Clips every sample to [-limit, limit].
__global__ void ck_saturate(float* data, float limit) {
  KERNEL_THREADS {
    const auto i = blockIdx.x * blockDim.x + threadIdx.x;
    const float x = data[i];
    data[i] = x > limit ? limit : (x < -limit ? -limit : x);
  }
}

// Cross-fades two signals: mix 0 gives `first`, 1 gives `second`.
__global__ void ck_mix(float* dataDst, const float* first, const float* second, float mix) {
  KERNEL_THREADS {
    const auto i = blockIdx.x * blockDim.x + threadIdx.x;
    dataDst[i] = first[i] * (1.0f - mix) + second[i] * mix;
  }
}

__global__ void ck_add(float* dataDst, const float* dataSrc, float gainSrc) {
  KERNEL_THREADS {
    const auto i = blockIdx.x * blockDim.x + threadIdx.x;
    dataDst[i] = dataDst[i] + dataSrc[i] * gainSrc;
  }
}

// One partition: dst += gain * audio * ir, bin by bin.
__global__ void ck_convolvePartition(const float2* audio, const float2* ir, float2* dst, float gain) {
  KERNEL_THREADS {
    const auto i = blockIdx.x * blockDim.x + threadIdx.x;
    const float2 a = audio[i];
    const float2 h = ir[i];
    float2 d = dst[i];
    d.x = d.x + gain * (a.x * h.x - a.y * h.y);
    d.y = d.y + gain * (a.x * h.y + a.y * h.x);
    dst[i] = d;
  }
}
