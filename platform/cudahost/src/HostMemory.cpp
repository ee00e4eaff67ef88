// Device and page-locked host memory with their allocation tables, and the
// fills and copies, each checked against the tables before anything is
// written: where a GPU would fault, the call answers cudaErrorInvalidValue.
#include <cstdlib>
#include <cstring>

#include "AllocationTable.h"
#include "HostGpuControl.h"
#include "HostRuntime.h"

namespace hostgpu {
namespace detail {
namespace {

constexpr std::size_t kDeviceAlignment = 256;  // as cudaMalloc guarantees
constexpr std::size_t kPinnedAlignment = 4096;

struct Tables {
  std::mutex mutex;
  AllocationTable device;
  AllocationTable pinned;
  std::vector<std::size_t> bytesPerDevice;
};

Tables& tables() {
  static Tables instance;
  return instance;
}

std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

bool lookup(const AllocationTable& table, const void* p, std::size_t bytes) {
  std::lock_guard<std::mutex> lock(tables().mutex);
  return table.contains(address(p), bytes);
}

std::size_t roundUp(std::size_t bytes, std::size_t alignment) {
  return (bytes + alignment - 1) / alignment * alignment;
}

// Enters a fresh block in its table; false (the block freed) when the table
// cannot grow. Nothing throws across the runtime's C interface.
bool recordBlock(AllocationTable& table, void* block, Block entry) {
  std::lock_guard<std::mutex> lock(tables().mutex);
  try {
    table.insert(address(block), entry);
    return true;
  } catch (...) {
    std::free(block);
    return false;
  }
}

void runCopy(Task& task) { std::memmove(task.destination, task.source, task.bytes); }
void runFill(Task& task) { std::memset(task.destination, task.value, task.bytes); }

// Checks the device side(s) of a copy; host pointers must not be null.
cudaError_t checkCopy(void* dst, const void* src, std::size_t count, cudaMemcpyKind& kind) {
  if (count == 0) return cudaSuccess;
  if (dst == nullptr || src == nullptr) return cudaErrorInvalidValue;
  if (kind == cudaMemcpyDefault) {
    const bool dstOnDevice = isDeviceAddress(dst), srcOnDevice = isDeviceAddress(src);
    kind = dstOnDevice ? (srcOnDevice ? cudaMemcpyDeviceToDevice : cudaMemcpyHostToDevice)
                       : (srcOnDevice ? cudaMemcpyDeviceToHost : cudaMemcpyHostToHost);
  }
  const bool dstDevice = kind == cudaMemcpyHostToDevice || kind == cudaMemcpyDeviceToDevice;
  const bool srcDevice = kind == cudaMemcpyDeviceToHost || kind == cudaMemcpyDeviceToDevice;
  if (kind < cudaMemcpyHostToHost || kind > cudaMemcpyDefault) return cudaErrorInvalidMemcpyDirection;
  if (dstDevice && !isDeviceRange(dst, count)) return cudaErrorInvalidValue;
  if (srcDevice && !isDeviceRange(src, count)) return cudaErrorInvalidValue;
  return cudaSuccess;
}

// A queued copy with pageable host memory completes before the call returns,
// as the runtime's staged copies do; page-locked memory copies truly queued.
bool needsPinnedHost(const void* dst, const void* src, std::size_t count, cudaMemcpyKind kind) {
  if (kind == cudaMemcpyHostToDevice) return !isPinnedRange(src, count);
  if (kind == cudaMemcpyDeviceToHost) return !isPinnedRange(dst, count);
  return kind == cudaMemcpyHostToHost;
}

}  // namespace

bool isDeviceRange(const void* p, std::size_t bytes) { return lookup(tables().device, p, bytes); }
bool isDeviceAddress(const void* p) { return lookup(tables().device, p, 0); }
bool isPinnedRange(const void* p, std::size_t bytes) { return lookup(tables().pinned, p, bytes); }

bool reserveDeviceBytes(int device, std::size_t bytes) {
  DeviceLimits limits;
  if (!deviceLimits(device, limits)) return false;
  Tables& t = tables();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (t.bytesPerDevice.size() <= static_cast<std::size_t>(device))
    t.bytesPerDevice.resize(static_cast<std::size_t>(device) + 1, 0);
  std::size_t& used = t.bytesPerDevice[static_cast<std::size_t>(device)];
  if (bytes > limits.totalGlobalMem || used > limits.totalGlobalMem - bytes) return false;
  used += bytes;
  return true;
}

}  // namespace detail

std::size_t deviceAllocationCount() {
  std::lock_guard<std::mutex> lock(detail::tables().mutex);
  return detail::tables().device.size();
}

std::size_t deviceAllocatedBytes() {
  std::lock_guard<std::mutex> lock(detail::tables().mutex);
  return detail::tables().device.totalBytes();
}

std::size_t hostAllocationCount() {
  std::lock_guard<std::mutex> lock(detail::tables().mutex);
  return detail::tables().pinned.size();
}

}  // namespace hostgpu

using namespace hostgpu::detail;

extern "C" {

cudaError_t cudaMalloc(void** devPtr, std::size_t size) {
  if (const cudaError_t status = entryStatus("cudaMalloc")) return status;
  if (devPtr == nullptr) return cudaErrorInvalidValue;
  int device = 0;
  if (const cudaError_t status = currentDevice(device)) return status;
  *devPtr = nullptr;
  if (size == 0) return cudaSuccess;
  if (!reserveDeviceBytes(device, size)) return cudaErrorMemoryAllocation;
  void* block = std::aligned_alloc(kDeviceAlignment, roundUp(size, kDeviceAlignment));
  if (block == nullptr) {
    std::lock_guard<std::mutex> lock(tables().mutex);
    tables().bytesPerDevice[static_cast<std::size_t>(device)] -= size;
    return cudaErrorMemoryAllocation;
  }
  if (!recordBlock(tables().device, block, Block{size, device})) {
    std::lock_guard<std::mutex> lock(tables().mutex);
    tables().bytesPerDevice[static_cast<std::size_t>(device)] -= size;
    return cudaErrorMemoryAllocation;
  }
  *devPtr = block;
  return cudaSuccess;
}

cudaError_t cudaFree(void* devPtr) {
  if (const cudaError_t status = entryStatus("cudaFree")) return status;
  if (devPtr == nullptr) return cudaSuccess;
  Block block{};
  {
    std::lock_guard<std::mutex> lock(tables().mutex);
    const Block* entry = tables().device.find(address(devPtr));
    if (entry == nullptr) return cudaErrorInvalidValue;
    block = *entry;
  }
  // As on a GPU, queued work that may still use the block finishes first.
  synchronizeDeviceStreams(block.device);
  std::lock_guard<std::mutex> lock(tables().mutex);
  tables().device.erase(address(devPtr));
  tables().bytesPerDevice[static_cast<std::size_t>(block.device)] -= block.bytes;
  std::free(devPtr);
  return cudaSuccess;
}

cudaError_t cudaMallocHost(void** ptr, std::size_t size) {
  if (const cudaError_t status = entryStatus("cudaMallocHost")) return status;
  if (ptr == nullptr) return cudaErrorInvalidValue;
  *ptr = nullptr;
  if (size == 0) return cudaSuccess;
  void* block = std::aligned_alloc(kPinnedAlignment, roundUp(size, kPinnedAlignment));
  if (block == nullptr) return cudaErrorMemoryAllocation;
  if (!recordBlock(tables().pinned, block, Block{size, 0})) return cudaErrorMemoryAllocation;
  *ptr = block;
  return cudaSuccess;
}

cudaError_t cudaFreeHost(void* ptr) {
  if (const cudaError_t status = entryStatus("cudaFreeHost")) return status;
  if (ptr == nullptr) return cudaSuccess;
  {
    std::lock_guard<std::mutex> lock(tables().mutex);
    if (!tables().pinned.erase(address(ptr))) return cudaErrorInvalidValue;
  }
  std::free(ptr);
  return cudaSuccess;
}

cudaError_t cudaMemsetAsync(void* devPtr, int value, std::size_t count, cudaStream_t stream) {
  if (const cudaError_t status = entryStatus("cudaMemsetAsync")) return status;
  if (count == 0) return cudaSuccess;
  if (!isDeviceRange(devPtr, count)) return cudaErrorInvalidValue;
  Task task;
  task.run = &runFill;
  task.destination = devPtr;
  task.bytes = count;
  task.value = value;
  return enqueue(stream, task);
}

cudaError_t cudaMemset(void* devPtr, int value, std::size_t count) {
  if (const cudaError_t status = entryStatus("cudaMemset")) return status;
  if (count == 0) return cudaSuccess;
  if (!isDeviceRange(devPtr, count)) return cudaErrorInvalidValue;
  Task task;
  task.run = &runFill;
  task.destination = devPtr;
  task.bytes = count;
  task.value = value;
  return enqueue(nullptr, task);
}

cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind) {
  if (const cudaError_t status = entryStatus("cudaMemcpy")) return status;
  if (const cudaError_t status = checkCopy(dst, src, count, kind)) return status;
  if (count == 0) return cudaSuccess;
  Task task;
  task.run = &runCopy;
  task.destination = dst;
  task.source = src;
  task.bytes = count;
  return enqueue(nullptr, task);
}

cudaError_t cudaMemcpyAsync(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind,
                            cudaStream_t stream) {
  if (const cudaError_t status = entryStatus("cudaMemcpyAsync")) return status;
  if (const cudaError_t status = checkCopy(dst, src, count, kind)) return status;
  if (count == 0) return cudaSuccess;
  bool valid = true;
  HostStream* target = streamFromHandle(stream, valid);
  if (!valid) return cudaErrorInvalidResourceHandle;
  Task task;
  task.run = &runCopy;
  task.destination = dst;
  task.source = src;
  task.bytes = count;
  if (target != nullptr && needsPinnedHost(dst, src, count, kind)) {
    target->synchronize();
    runCopy(task);
    return cudaSuccess;
  }
  return enqueue(stream, task);
}

}  // extern "C"
