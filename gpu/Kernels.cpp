#include "gpu/Kernels.h"

#include <algorithm>

#include "gpu/Device.h"
#include "irLib/kernels/Kernels.cuh"

namespace CudaLib {

namespace {
using AddKernel = void (*)(float*, const float*, float, float);

// No CUDA device runs wider blocks (nor the host runtime), whatever a
// device record claims.
constexpr unsigned kWidestBlock = 1024;

// A refused configuration or argument skips the kernel; the status of the
// launch is deliberately not looked at.
void launch(const void* kernel, dim3 grid, dim3 block, void** args, cudaStream_t stream) {
  (void)cudaLaunchKernel(kernel, grid, block, args, 0, stream);
}
}  // namespace

bool computeLaunchConfig(unsigned n, dim3& grid, dim3& block) {
  grid = dim3(1, 1, 1);
  block = dim3(1, 1, 1);
  const Device current;
  cudaDeviceProp record{};
  if (current.index < 0 || !Device::getDeviceProperties(current.index, record)) return false;
  const unsigned width = std::min(Device::threadsPerBlockLimit(record), kWidestBlock);
  if (width == 0) return false;
  if (n <= width) {
    block.x = n;
  } else {
    block.x = width;
    grid.x = n / width;
  }
  return true;
}

void launchAmplify(cudaStream_t stream, dim3 block, dim3 grid, float* data, float gain) {
  void* args[] = {&data, &gain};
  launch(reinterpret_cast<const void*>(&ck_amplify), grid, block, args, stream);
}

void launchAdd(cudaStream_t stream, dim3 block, dim3 grid, float* dataDst, const float* dataSrc,
               float gainDst, float gainSrc) {
  void* args[] = {&dataDst, &dataSrc, &gainDst, &gainSrc};
  launch(reinterpret_cast<const void*>(static_cast<AddKernel>(&ck_add)), grid, block, args, stream);
}

void launchConvolveAndAdd(cudaStream_t stream, dim3 block, dim3 grid, const float2* audio,
                          const float2* ir, float2* dst, float gain, unsigned irPitchInSamples,
                          unsigned dstPitchInSamples) {
  void* args[] = {&audio, &ir, &dst, &gain, &irPitchInSamples, &dstPitchInSamples};
  launch(reinterpret_cast<const void*>(&ck_convolveAndAdd), grid, block, args, stream);
}

void launchSumDelayLine(cudaStream_t stream, dim3 block, dim3 grid, float2* output, const DelayLinePath* paths,
                        unsigned pathCount, const DelayLineSpan& span, float gain, bool accumulate) {
  if (pathCount < 1 || pathCount > 2 || span.partitions > span.ringSlots) return;
  // With one path the second path's arguments repeat the first: never read,
  // and still addresses the runtime accepts.
  const DelayLinePath& first = paths[0];
  const DelayLinePath& second = paths[pathCount - 1];
  const float2* firstRing = first.ring;
  const float2* firstSpectra = first.spectra;
  unsigned firstHead = first.head;
  const float2* secondRing = second.ring;
  const float2* secondSpectra = second.spectra;
  unsigned secondHead = second.head;
  unsigned ringSlots = span.ringSlots;
  unsigned partitions = span.partitions;
  unsigned bins = span.bins;
  unsigned pitch = span.pitch;
  void* args[] = {&output,     &firstRing, &firstSpectra, &firstHead,  &secondRing, &secondSpectra, &secondHead,
                  &pathCount,  &ringSlots, &partitions,   &bins,       &pitch,      &gain,          &accumulate};
  launch(reinterpret_cast<const void*>(&ck_sumDelayLine), grid, block, args, stream);
}

}  // namespace CudaLib
