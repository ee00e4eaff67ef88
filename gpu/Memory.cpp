#include "gpu/Memory.h"

#include "gpu/GpuError.h"

namespace CudaLib {

std::atomic<std::size_t> totalMemoryUsage{0};

// Written inside alloc and free themselves, so that the line carries their scope.
#define TRACE_MEMORY_USAGE(total) TRACE_MSG("Total GPU memory usage: " << ((total) >> 10) << " KB")

Memory::Memory(cudaStream_t boundStream) : stream(boundStream) {}

Memory::~Memory() { free(); }

bool Memory::alloc(std::size_t bytes) {
  free();
  void* block = nullptr;
  const cudaError_t status = cudaMalloc(&block, bytes);
  if (status != cudaSuccess) {
    TRACE_CUDA_ERROR(status);
    pointer = nullptr;
    size = 0;
    return false;
  }
  pointer = block;
  size = bytes;
  const std::size_t total = totalMemoryUsage.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  TRACE_MEMORY_USAGE(total);
  return true;
}

bool Memory::free() {
  if (pointer == nullptr) return false;
  const cudaError_t status = cudaFree(pointer);
  if (status != cudaSuccess) TRACE_CUDA_ERROR(status);
  const std::size_t total = totalMemoryUsage.fetch_sub(size, std::memory_order_relaxed) - size;
  pointer = nullptr;
  size = 0;
  TRACE_MEMORY_USAGE(total);
  return status == cudaSuccess;
}

bool Memory::ensureSize(std::size_t bytes) {
  if (size == bytes) return true;
  return alloc(bytes);
}

bool Memory::set(int value) { return set(value, 0, size); }

bool Memory::set(int value, std::size_t offset, std::size_t bytes) {
  const cudaError_t status = cudaMemset(as<char>(offset), value, bytes);
  if (status != cudaSuccess) TRACE_CUDA_ERROR(status);
  return status == cudaSuccess;
}

bool Memory::setAsync(int value) { return setAsync(value, 0, size); }

bool Memory::setAsync(int value, std::size_t offset, std::size_t bytes) {
  const cudaError_t status = cudaMemsetAsync(as<char>(offset), value, bytes, stream);
  if (status != cudaSuccess) TRACE_CUDA_ERROR(status);
  return status == cudaSuccess;
}

bool Memory::setFromHost(const void* source, std::size_t bytes) {
  const cudaError_t status = cudaMemcpy(pointer, source, bytes, cudaMemcpyHostToDevice);
  if (status != cudaSuccess) TRACE_CUDA_ERROR(status);
  return status == cudaSuccess;
}

bool Memory::setFromHostAsync(const void* source, std::size_t bytes) {
  const cudaError_t status = cudaMemcpyAsync(pointer, source, bytes, cudaMemcpyHostToDevice, stream);
  if (status != cudaSuccess) TRACE_CUDA_ERROR(status);
  return status == cudaSuccess;
}

bool Memory::getToHost(void* destination, std::size_t bytes) const {
  const cudaError_t status = cudaMemcpy(destination, pointer, bytes, cudaMemcpyDeviceToHost);
  if (status != cudaSuccess) TRACE_CUDA_ERROR(status);
  return status == cudaSuccess;
}

bool Memory::getToHostAsync(void* destination, std::size_t bytes) const {
  const cudaError_t status = cudaMemcpyAsync(destination, pointer, bytes, cudaMemcpyDeviceToHost, stream);
  if (status != cudaSuccess) TRACE_CUDA_ERROR(status);
  return status == cudaSuccess;
}

bool Memory::copyTo(Memory& destination, std::size_t offset, std::size_t bytes) const {
  const cudaError_t status = cudaMemcpyAsync(destination.as<char>(offset), pointer, bytes,
                                             cudaMemcpyDeviceToDevice, stream);
  if (status != cudaSuccess) {
    TRACE_CUDA_ERROR(status);
    return false;
  }
  return true;
}

}  // namespace CudaLib
