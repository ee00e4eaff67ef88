// Kernel modules and launches: the registry that kernel modules fill while
// the library loads, the launch configuration check against the device's
// limits, and the queued run of a launch on its stream.
#include <atomic>
#include <cstring>

#include "HostRuntime.h"

thread_local dim3 blockIdx;
thread_local dim3 blockDim;
thread_local dim3 gridDim;

namespace hostgpu {

thread_local std::size_t tileThreads = 0;

namespace detail {
namespace {

constexpr unsigned kMaxKernels = 256;
// The scheduling policy (see HostStream.cpp) for a single launch: one of
// this many element operations (about four milliseconds of work on one
// core) is worth a core of its own. When another stream of the device holds
// work too, such a launch starts its stream's worker at once, so that the
// two streams run side by side, one on that worker and one on the thread
// that waits. Smaller launches wait to be run by whoever waits for them: a
// woken worker costs two thread switches and is one more thread competing
// for a core, which a real-time caller on a loaded machine pays for.
constexpr std::uint64_t kWorkWorthAWorker = std::uint64_t{1} << 23;

struct KernelRecord {
  const void* function = nullptr;
  const char* name = nullptr;
  KernelGridRunner runner = nullptr;
  KernelParameters parameters;
  KernelWorkEstimate estimate = nullptr;
};

// Filled during static initialisation (kernel modules register as their
// library loads); constant-initialised so that the order of initialisers
// between libraries does not matter.
KernelRecord kernels[kMaxKernels];
std::atomic<unsigned> kernelCount{0};
std::mutex registrationMutex;

const KernelRecord* findKernel(const void* function) {
  const unsigned count = kernelCount.load(std::memory_order_acquire);
  for (unsigned i = 0; i < count; ++i)
    if (kernels[i].function == function) return &kernels[i];
  return nullptr;
}

bool withinLimits(dim3 grid, dim3 block, std::size_t sharedMem, const DeviceLimits& limits) {
  if (grid.x == 0 || grid.y == 0 || grid.z == 0 || block.x == 0 || block.y == 0 || block.z == 0)
    return false;
  const unsigned long long threads =
      static_cast<unsigned long long>(block.x) * block.y * block.z;
  // A device record may claim more; no GPU runs wider blocks, and a tile
  // holds at least one block.
  if (threads > kMaxBlockThreads) return false;
  return block.x <= static_cast<unsigned>(limits.maxThreadsDim[0]) &&
         block.y <= static_cast<unsigned>(limits.maxThreadsDim[1]) &&
         block.z <= static_cast<unsigned>(limits.maxThreadsDim[2]) &&
         threads <= static_cast<unsigned long long>(limits.maxThreadsPerBlock) &&
         grid.x <= static_cast<unsigned>(limits.maxGridSize[0]) &&
         grid.y <= static_cast<unsigned>(limits.maxGridSize[1]) &&
         grid.z <= static_cast<unsigned>(limits.maxGridSize[2]) &&
         sharedMem <= limits.sharedMemPerBlock;
}

void argumentsOf(Task& task, void* (&arguments)[kMaxKernelParameters]) {
  for (unsigned i = 0; i < task.argumentCount; ++i)
    arguments[i] = task.arguments + task.argumentOffset[i];
}

void runLaunch(Task& task) {
  void* arguments[kMaxKernelParameters];
  argumentsOf(task, arguments);
  task.kernel(arguments, task.grid, task.block);
  countCompletedLaunch();
}

std::uint64_t launchWork(const KernelRecord& kernel, Task& task) {
  if (kernel.estimate == nullptr) {
    return std::uint64_t{task.grid.x} * task.grid.y * task.grid.z * task.block.x * task.block.y * task.block.z;
  }
  void* arguments[kMaxKernelParameters];
  argumentsOf(task, arguments);
  return kernel.estimate(arguments, task.grid, task.block);
}

// Copies the launch's arguments into the task, so that they outlive the call.
cudaError_t copyArguments(const KernelParameters& parameters, void** args, Task& task) {
  if (parameters.count > 0 && args == nullptr) return cudaErrorInvalidValue;
  std::size_t offset = 0;
  for (unsigned i = 0; i < parameters.count; ++i) {
    const std::size_t alignment = parameters.alignment[i];
    offset = (offset + alignment - 1) / alignment * alignment;
    if (args[i] == nullptr || offset + parameters.size[i] > kTaskArgumentBytes)
      return cudaErrorInvalidValue;
    // A kernel reached through an address outside every allocation would
    // fault on a GPU; refuse it before anything runs.
    if (parameters.isPointer[i]) {
      const void* pointer = nullptr;
      std::memcpy(&pointer, args[i], sizeof pointer);
      if (!isDeviceAddress(pointer)) return cudaErrorInvalidValue;
    }
    std::memcpy(task.arguments + offset, args[i], parameters.size[i]);
    task.argumentOffset[i] = static_cast<std::uint16_t>(offset);
    offset += parameters.size[i];
  }
  task.argumentCount = parameters.count;
  return cudaSuccess;
}

}  // namespace
}  // namespace detail

void registerKernel(const void* function, const char* name, KernelGridRunner runner,
                    const KernelParameters& parameters, KernelWorkEstimate estimate) {
  using namespace detail;
  std::lock_guard<std::mutex> lock(registrationMutex);
  if (findKernel(function) != nullptr) return;
  const unsigned index = kernelCount.load(std::memory_order_relaxed);
  if (index >= kMaxKernels) return;
  kernels[index] = KernelRecord{function, name, runner, parameters, estimate};
  kernelCount.store(index + 1, std::memory_order_release);
}

void enterBlock(dim3 index, dim3 blockDimensions, dim3 gridDimensions, std::size_t threads) {
  ::blockIdx = index;
  ::blockDim = blockDimensions;
  ::gridDim = gridDimensions;
  tileThreads = threads;
}

}  // namespace hostgpu

using namespace hostgpu::detail;

extern "C" cudaError_t cudaLaunchKernel(const void* func, dim3 gridDim, dim3 blockDim,
                                        void** args, std::size_t sharedMem,
                                        cudaStream_t stream) {
  if (const cudaError_t status = entryStatus("cudaLaunchKernel")) return status;
  const KernelRecord* kernel = findKernel(func);
  if (kernel == nullptr) return cudaErrorInvalidDeviceFunction;
  int device = 0;
  if (const cudaError_t status = currentDevice(device)) return status;
  DeviceLimits limits;
  if (!deviceLimits(device, limits)) return cudaErrorInvalidDevice;
  if (!withinLimits(gridDim, blockDim, sharedMem, limits)) return cudaErrorInvalidConfiguration;
  if (kernel->parameters.oneDimensionalBlocks && (blockDim.y != 1 || blockDim.z != 1))
    return cudaErrorInvalidConfiguration;
  Task task;
  task.run = &runLaunch;
  task.kernel = kernel->runner;
  task.grid = gridDim;
  task.block = blockDim;
  if (const cudaError_t status = copyArguments(kernel->parameters, args, task)) return status;
  const bool worthAWorker = launchWork(*kernel, task) >= kWorkWorthAWorker;
  if (const cudaError_t status = enqueue(stream, task)) return status;
  bool valid = true;
  HostStream* target = streamFromHandle(stream, valid);
  if (worthAWorker && target != nullptr && anotherStreamHasPendingWork(*target)) target->wake();
  return cudaSuccess;
}
