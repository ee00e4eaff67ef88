#include "gpu/Device.h"

#include <cstdio>

#include "gpu/GpuError.h"

namespace CudaLib {

namespace {
// Per thread, like the runtime's current device: two plug-in instances in one
// host have two workers, each sizing its launches from its own device.
thread_local int activeDeviceIndex = 0;
constexpr int kEmulationRevision = 9999;
// The report counts eight cores to a multiprocessor, as the first CUDA
// devices had; later ones have more, so the figure is a lower bound.
constexpr int kCoresPerMultiprocessor = 8;
constexpr double kGigahertzPerKilohertz = 1e-6;
}  // namespace

Device::Device() {
  int current = -1;
  const cudaError_t status = cudaGetDevice(&current);
  if (status != cudaSuccess) {
    TRACE_CUDA_ERROR(status);
    return;
  }
  index = current;
}

bool Device::getDeviceCount(int& count) {
  const cudaError_t status = cudaGetDeviceCount(&count);
  if (status != cudaSuccess) {
    TRACE_CUDA_ERROR(status);
    return false;
  }
  return true;
}

bool Device::getDeviceProperties(int ordinal, cudaDeviceProp& record) {
  int count = 0;
  if (!getDeviceCount(count)) return false;
  if (ordinal < 0 || ordinal >= count) return false;
  const cudaError_t status = cudaGetDeviceProperties(&record, ordinal);
  if (status != cudaSuccess) {
    TRACE_CUDA_ERROR(status);
    return false;
  }
  return true;
}

bool Device::setActive() {
  const cudaError_t status = cudaSetDevice(index);
  if (status != cudaSuccess) TRACE_CUDA_ERROR(status);
  activeDeviceIndex = index;
  return status == cudaSuccess;
}

bool Device::setDeviceFlags(unsigned flags) {
  const cudaError_t status = cudaSetDeviceFlags(flags);
  if (status != cudaSuccess) {
    TRACE_CUDA_ERROR(status);
    return false;
  }
  return true;
}

int Device::activeDevice() { return activeDeviceIndex; }

bool Device::isEmulation(const cudaDeviceProp& record) {
  return record.major == kEmulationRevision && record.minor == kEmulationRevision;
}

unsigned Device::threadsPerBlockLimit(const cudaDeviceProp& record) {
  const int limit = record.maxThreadsPerBlock < record.maxThreadsDim[0] ? record.maxThreadsPerBlock
                                                                        : record.maxThreadsDim[0];
  if (limit <= 0) return 0;
  unsigned width = 1;
  while (width <= static_cast<unsigned>(limit) / 2) width *= 2;
  return width;
}

void Device::printProperties() const {
  cudaDeviceProp properties{};
  if (!getDeviceProperties(index, properties)) return;
  // Newer runtimes report the clock and the copy overlap only as attributes.
  int clockRateKilohertz = 0;
  int overlap = 0;
  if (cudaDeviceGetAttribute(&clockRateKilohertz, cudaDevAttrClockRate, index) != cudaSuccess)
    clockRateKilohertz = 0;
  if (cudaDeviceGetAttribute(&overlap, cudaDevAttrGpuOverlap, index) != cudaSuccess) overlap = 0;
  std::printf("  Device Name:                                   %s\n", properties.name);
  std::printf("  Major revision number:                         %d\n", properties.major);
  std::printf("  Minor revision number:                         %d\n", properties.minor);
  std::printf("  Total amount of global memory:                 %zu bytes\n", properties.totalGlobalMem);
  std::printf("  Number of multiprocessors:                     %d\n", properties.multiProcessorCount);
  std::printf("  Number of cores:                               %d\n",
              properties.multiProcessorCount * kCoresPerMultiprocessor);
  std::printf("  Total amount of constant memory:               %zu bytes\n", properties.totalConstMem);
  std::printf("  Total amount of shared memory per block:       %zu bytes\n", properties.sharedMemPerBlock);
  std::printf("  Total number of registers available per block: %d\n", properties.regsPerBlock);
  std::printf("  Warp size:                                     %d\n", properties.warpSize);
  std::printf("  Maximum number of threads per block:           %d\n", properties.maxThreadsPerBlock);
  std::printf("  Maximum sizes of each dimension of a block:    %d x %d x %d\n", properties.maxThreadsDim[0],
              properties.maxThreadsDim[1], properties.maxThreadsDim[2]);
  std::printf("  Maximum sizes of each dimension of a grid:     %d x %d x %d\n", properties.maxGridSize[0],
              properties.maxGridSize[1], properties.maxGridSize[2]);
  std::printf("  Maximum memory pitch:                          %zu bytes\n", properties.memPitch);
  std::printf("  Texture alignment:                             %zu bytes\n", properties.textureAlignment);
  std::printf("  Clock rate:                                    %.2f GHz\n",
              clockRateKilohertz * kGigahertzPerKilohertz);
  std::printf("  Concurrent copy and execution:                 %s\n", overlap != 0 ? "Yes" : "No");
}

}  // namespace CudaLib
