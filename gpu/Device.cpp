#include "gpu/Device.h"

#include <cstdarg>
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
constexpr std::size_t kPropertyLineBytes = 256;

// One trace line of the printout. Never standard output: hosts' scanners
// read a plug-in's standard output as their protocol.
__attribute__((format(printf, 1, 2))) void traceProperty(const char* format, ...) {
  char line[kPropertyLineBytes];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  TRACE_MSG_AS("CudaLib::Device::printProperties", line);
}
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
  traceProperty("Device Name:                                   %s", properties.name);
  traceProperty("Major revision number:                         %d", properties.major);
  traceProperty("Minor revision number:                         %d", properties.minor);
  traceProperty("Total amount of global memory:                 %zu bytes", properties.totalGlobalMem);
  traceProperty("Number of multiprocessors:                     %d", properties.multiProcessorCount);
  traceProperty("Number of cores:                               %d",
                properties.multiProcessorCount * kCoresPerMultiprocessor);
  traceProperty("Total amount of constant memory:               %zu bytes", properties.totalConstMem);
  traceProperty("Total amount of shared memory per block:       %zu bytes", properties.sharedMemPerBlock);
  traceProperty("Total number of registers available per block: %d", properties.regsPerBlock);
  traceProperty("Warp size:                                     %d", properties.warpSize);
  traceProperty("Maximum number of threads per block:           %d", properties.maxThreadsPerBlock);
  traceProperty("Maximum sizes of each dimension of a block:    %d x %d x %d", properties.maxThreadsDim[0],
                properties.maxThreadsDim[1], properties.maxThreadsDim[2]);
  traceProperty("Maximum sizes of each dimension of a grid:     %d x %d x %d", properties.maxGridSize[0],
                properties.maxGridSize[1], properties.maxGridSize[2]);
  traceProperty("Maximum memory pitch:                          %zu bytes", properties.memPitch);
  traceProperty("Texture alignment:                             %zu bytes", properties.textureAlignment);
  traceProperty("Clock rate:                                    %.2f GHz",
                clockRateKilohertz * kGigahertzPerKilohertz);
  traceProperty("Concurrent copy and execution:                 %s", overlap != 0 ? "Yes" : "No");
}

}  // namespace CudaLib
