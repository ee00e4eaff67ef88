// Launchers of the engine's kernels and the launch configuration of
// one-dimensional launches. A launch the runtime refuses is skipped silently.
#pragma once

#include <cuda_runtime.h>

namespace CudaLib {

// Fills grid and block for n elements on the calling thread's current device.
// False (grid and block left at 1) when the device limits cannot be read.
bool computeLaunchConfig(unsigned n, dim3& grid, dim3& block);

void launchAmplify(cudaStream_t stream, dim3 block, dim3 grid, float* data, float gain);
void launchAdd(cudaStream_t stream, dim3 block, dim3 grid, float* dataDst, const float* dataSrc,
               float gainDst, float gainSrc);

// One path of a frequency-domain delay line: an input's ring of spectra and
// the partition spectra it meets (see ck_sumDelayLine).
struct DelayLinePath {
  const float2* ring = nullptr;
  const float2* spectra = nullptr;
  unsigned head = 0;
};

// The part of a delay line one launch sums: `partitions` partitions of
// rings of `ringSlots` spectra, `bins` bins of spectra `pitch` bins apart.
struct DelayLineSpan {
  unsigned ringSlots = 0;
  unsigned partitions = 0;
  unsigned bins = 0;
  unsigned pitch = 0;
};

// output = gain x the sum over the paths of their delay lines' products,
// written over output or added to it (accumulate); one or two paths.
void launchSumDelayLine(cudaStream_t stream, dim3 block, dim3 grid, float2* output, const DelayLinePath* paths,
                        unsigned pathCount, const DelayLineSpan& span, float gain, bool accumulate = false);

// One pass over the delay lines for two sums (see ck_sumDelayLinePair):
// output as launchSumDelayLine writes it, and laterOutput, each input
// spectrum with the next partition's spectrum; both written over.
void launchSumDelayLinePair(cudaStream_t stream, dim3 block, dim3 grid, float2* output, float2* laterOutput,
                            const DelayLinePath* paths, unsigned pathCount, const DelayLineSpan& span, float gain);

}  // namespace CudaLib
