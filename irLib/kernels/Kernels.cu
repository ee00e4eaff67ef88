// The engine's GPU kernels. Every kernel touches element
// i = blockIdx.x * blockDim.x + threadIdx.x (and row blockIdx.y where it has
// rows); a launch covers exactly the elements it is meant to touch, so there
// is no bounds test. Single precision only, no shared memory, no atomics.
// The index is `auto`: 32-bit on the GPU, 64-bit in the host flavour's loops.
#include "irLib/kernels/KernelSupport.h"

__global__ void ck_amplify(float* data, float gain) {
  KERNEL_THREADS {
    const auto i = blockIdx.x * blockDim.x + threadIdx.x;
    data[i] = data[i] * gain;
  }
}

__global__ void ck_add(float* dataDst, const float* dataSrc, float gainDst, float gainSrc) {
  KERNEL_THREADS {
    const auto i = blockIdx.x * blockDim.x + threadIdx.x;
    dataDst[i] = dataDst[i] * gainDst + dataSrc[i] * gainSrc;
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
