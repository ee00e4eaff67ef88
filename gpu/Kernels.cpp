#include "gpu/Kernels.h"

#include <algorithm>

#include "gpu/Device.h"
#include "gpu/kernels/Kernels.cuh"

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

namespace {

// A delay line launch's arguments but its outputs, gain and flags. With one
// path the second path's arguments repeat the first: never read, and still
// addresses the runtime accepts.
struct DelayLineArguments {
  DelayLineArguments(const DelayLinePath* paths, unsigned pathCount, const DelayLineSpan& span)
      : firstRing(paths[0].ring),
        firstSpectra(paths[0].spectra),
        firstHead(paths[0].head),
        secondRing(paths[pathCount - 1].ring),
        secondSpectra(paths[pathCount - 1].spectra),
        secondHead(paths[pathCount - 1].head),
        pathCount(pathCount),
        ringSlots(span.ringSlots),
        partitions(span.partitions),
        bins(span.bins),
        pitch(span.pitch) {}
  const float2* firstRing;
  const float2* firstSpectra;
  unsigned firstHead;
  const float2* secondRing;
  const float2* secondSpectra;
  unsigned secondHead;
  unsigned pathCount;
  unsigned ringSlots;
  unsigned partitions;
  unsigned bins;
  unsigned pitch;
};

bool acceptable(unsigned pathCount, const DelayLineSpan& span) {
  return pathCount >= 1 && pathCount <= 2 && span.partitions <= span.ringSlots;
}

}  // namespace

void launchSumDelayLine(cudaStream_t stream, dim3 block, dim3 grid, float2* output, const DelayLinePath* paths,
                        unsigned pathCount, const DelayLineSpan& span, float gain, bool accumulate) {
  if (!acceptable(pathCount, span)) return;
  DelayLineArguments a(paths, pathCount, span);
  void* args[] = {&output,
                  &a.firstRing,  &a.firstSpectra,  &a.firstHead,
                  &a.secondRing, &a.secondSpectra, &a.secondHead,
                  &a.pathCount,  &a.ringSlots,     &a.partitions, &a.bins, &a.pitch,
                  &gain,         &accumulate};
  launch(reinterpret_cast<const void*>(&ck_sumDelayLine), grid, block, args, stream);
}

void launchSumDelayLinePair(cudaStream_t stream, dim3 block, dim3 grid, float2* output, float2* laterOutput,
                            const DelayLinePath* paths, unsigned pathCount, const DelayLineSpan& span, float gain) {
  if (!acceptable(pathCount, span)) return;
  DelayLineArguments a(paths, pathCount, span);
  void* args[] = {&output,       &laterOutput,
                  &a.firstRing,  &a.firstSpectra,  &a.firstHead,
                  &a.secondRing, &a.secondSpectra, &a.secondHead,
                  &a.pathCount,  &a.ringSlots,     &a.partitions, &a.bins, &a.pitch,
                  &gain};
  launch(reinterpret_cast<const void*>(&ck_sumDelayLinePair), grid, block, args, stream);
}

}  // namespace CudaLib
