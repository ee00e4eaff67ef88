// CudaLib::Memory owns one block of device memory and counts it in
// totalMemoryUsage, which is traced after every change.
//
// Thread contract: a Memory is used on one thread (the convolver worker).
// totalMemoryUsage is read from any thread (the editor) with relaxed loads.
#pragma once

#include <atomic>
#include <cstddef>

#include <cuda_runtime.h>

namespace CudaLib {

extern std::atomic<std::size_t> totalMemoryUsage;

class Memory {
 public:
  explicit Memory(cudaStream_t stream = nullptr);
  virtual ~Memory();
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;

  // False (block empty: null pointer, size 0) when the runtime refused.
  bool alloc(std::size_t bytes);
  // True only when a block was held and the runtime released it.
  bool free();
  // Keeps block and contents when the size already matches.
  bool ensureSize(std::size_t bytes);

  bool set(int value);
  bool set(int value, std::size_t offset, std::size_t bytes);
  // Queued on `stream`: whatever later reads the block on that stream, or
  // after waiting for it, reads the value.
  bool setAsync(int value);
  bool setAsync(int value, std::size_t offset, std::size_t bytes);
  bool setFromHost(const void* source, std::size_t bytes);
  bool setFromHostAsync(const void* source, std::size_t bytes);
  bool getToHost(void* destination, std::size_t bytes) const;
  // Queued on `stream`; the destination is complete once the stream is
  // (page-locked memory makes it a true asynchronous transfer).
  bool getToHostAsync(void* destination, std::size_t bytes) const;
  // Queued device-to-device copy from the start of this block to
  // destination.pointer + offset.
  bool copyTo(Memory& destination, std::size_t offset, std::size_t bytes) const;

  // The block as an array of T, starting `byteOffset` bytes in.
  template <typename T>
  T* as(std::size_t byteOffset = 0) const {
    return reinterpret_cast<T*>(static_cast<char*>(pointer) + byteOffset);
  }

  void* pointer = nullptr;
  std::size_t size = 0;
  cudaStream_t stream = nullptr;
};

}  // namespace CudaLib
