// Host definitions that let the CUDA kernel source compile as C++ for the CPU
// runtime: the execution-space keywords, the built-in index variables, the
// per-thread loop and the registration of a kernel module.
//
// A launch runs block after block on the stream's worker thread. The runtime
// sets blockIdx, blockDim and gridDim of that thread before each block; the
// kernel body then runs as one loop over the block's threads, which the
// compiler turns into vector code because the loop reads the block's indices
// from locals and touches contiguous elements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include <cuda_runtime.h>

// Kernels get an AVX2 clone next to the baseline one, chosen when the
// library loads by what the processor supports (no -march in what users get).
// ThreadSanitizer cannot run the clones' resolvers that early, so its
// builds keep the baseline kernels.
#if defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define __global__ __attribute__((target_clones("avx2", "default")))
#else
#define __global__
#endif
#define __device__
#define __host__
#define __forceinline__ inline

extern thread_local dim3 blockIdx;
extern thread_local dim3 blockDim;
extern thread_local dim3 gridDim;

namespace hostgpu {
// Block and thread indices inside a kernel body: 64-bit, so that an element
// index computed from them is affine in the thread index and the loop over
// the block vectorises (a wrapping 32-bit index defeats the vectoriser).
struct ThreadIndex {
  std::size_t x, y, z;
};
}  // namespace hostgpu

// Runs the following statement once per thread of the block, with threadIdx
// and copies of blockIdx and blockDim as locals.
#define KERNEL_THREADS                                                              \
  const ::hostgpu::ThreadIndex blockIdx{::blockIdx.x, ::blockIdx.y, ::blockIdx.z};  \
  const ::hostgpu::ThreadIndex blockDim{::blockDim.x, ::blockDim.y, ::blockDim.z};  \
  for (::hostgpu::ThreadIndex threadIdx{0, 0, 0}; threadIdx.z < blockDim.z; ++threadIdx.z) \
    for (threadIdx.y = 0; threadIdx.y < blockDim.y; ++threadIdx.y)                  \
      for (threadIdx.x = 0; threadIdx.x < blockDim.x; ++threadIdx.x)

namespace hostgpu {

// Threads per block the runtime runs at most, as on every CUDA device.
constexpr unsigned kMaxBlockThreads = 1024;
// Threads of one tile: the consecutive blocks of a grid row that a tiled
// kernel runs as one (its per-thread values, 8 bytes each, fill 64 KB,
// well inside a core's L2).
constexpr unsigned kMaxTileThreads = 8192;

// Threads of the current tile: blockDim.x for a kernel run block by block.
extern thread_local std::size_t tileThreads;

// Threads of the tile starting at block `block` whose element index stays
// below `count`.
inline std::size_t threadsBelow(std::size_t block, std::size_t width, std::size_t threads, std::size_t count) {
  const std::size_t first = block * width;
  return count > first ? (count - first < threads ? count - first : threads) : 0;
}

}  // namespace hostgpu

// A tiled kernel (registered with HOSTGPU_REGISTER_TILED_KERNEL): its body
// opens with KERNEL_BLOCK, keeps what one thread carries from loop to loop
// in KERNEL_THREAD_VALUES, reaches it through THREAD_VALUE, and runs each
// loop as KERNEL_THREADS_BELOW(count), the threads whose element index is
// below count. A GPU thread's loop over partitions thus becomes a loop over
// partitions around one vectorised loop over a whole tile of threads, which
// streams every partition's spectrum in one piece. Such a kernel must not
// depend on where blocks begin (no shared memory, no block-wide sync: the
// engine's kernels have none) and takes one-dimensional blocks.
#define KERNEL_BLOCK                                                               \
  const ::hostgpu::ThreadIndex blockIdx{::blockIdx.x, ::blockIdx.y, ::blockIdx.z}; \
  const ::hostgpu::ThreadIndex blockDim{::blockDim.x, ::blockDim.y, ::blockDim.z}; \
  const std::size_t tileThreads_ = ::hostgpu::tileThreads;                         \
  ::hostgpu::ThreadIndex threadIdx{0, 0, 0}
#define KERNEL_THREAD_VALUES(type, name) type name[::hostgpu::kMaxTileThreads]
#define THREAD_VALUE(name) name[threadIdx.x]
#define KERNEL_THREADS_BELOW(count)                                                                         \
  for (threadIdx.x = 0; threadIdx.x < ::hostgpu::threadsBelow(blockIdx.x, blockDim.x, tileThreads_, count); \
       ++threadIdx.x)

namespace hostgpu {

constexpr unsigned kMaxKernelParameters = 16;

// Sizes of a kernel's parameters, so that a launch can copy its arguments
// before it returns (the caller's argument array dies with the call).
struct KernelParameters {
  unsigned count = 0;
  unsigned size[kMaxKernelParameters] = {};
  unsigned alignment[kMaxKernelParameters] = {};
  bool isPointer[kMaxKernelParameters] = {};
  // A tiled kernel: launches with blocks of more than one dimension are refused.
  bool oneDimensionalBlocks = false;
};

// Runs every block of one launch with the copied arguments.
using KernelGridRunner = void (*)(void* const* args, dim3 grid, dim3 block);
// Element operations one launch makes (complex multiply-adds, samples),
// from its arguments: a launch worth a core of its own starts the stream's
// worker at once instead of waiting for more work to gather.
using KernelWorkEstimate = std::uint64_t (*)(void* const* args, dim3 grid, dim3 block);

// Called by each kernel module while the library loads. Without an
// estimate a launch counts one operation per thread.
void registerKernel(const void* function, const char* name, KernelGridRunner runner,
                    const KernelParameters& parameters, KernelWorkEstimate estimate = nullptr);

// Sets the calling thread's block index and dimensions for the next block
// (the first block of the next tile) and the threads of that tile.
void enterBlock(dim3 index, dim3 blockDimensions, dim3 gridDimensions, std::size_t threads);

template <auto Kernel>
struct KernelEntry;

template <typename... Params, void (*Kernel)(Params...)>
struct KernelEntry<Kernel> {
  static_assert(sizeof...(Params) <= kMaxKernelParameters, "too many kernel parameters");

  static void runGrid(void* const* args, dim3 grid, dim3 block) {
    runGridWith(args, grid, block, std::index_sequence_for<Params...>{});
  }

  template <std::size_t... I>
  static void runGridWith(void* const* args, dim3 grid, dim3 block, std::index_sequence<I...>) {
    for (unsigned z = 0; z < grid.z; ++z)
      for (unsigned y = 0; y < grid.y; ++y)
        for (unsigned x = 0; x < grid.x; ++x) {
          enterBlock(dim3(x, y, z), block, grid, block.x);
          Kernel(*static_cast<std::remove_cv_t<std::remove_reference_t<Params>>*>(args[I])...);
        }
  }

  // Consecutive blocks of a row run as one tile of up to kMaxTileThreads.
  static void runGridInTiles(void* const* args, dim3 grid, dim3 block) {
    runTilesWith(args, grid, block, std::index_sequence_for<Params...>{});
  }

  template <std::size_t... I>
  static void runTilesWith(void* const* args, dim3 grid, dim3 block, std::index_sequence<I...>) {
    const unsigned blocksPerTile = kMaxTileThreads / block.x;
    for (unsigned z = 0; z < grid.z; ++z)
      for (unsigned y = 0; y < grid.y; ++y)
        for (unsigned x = 0; x < grid.x; x += blocksPerTile) {
          const unsigned blocks = grid.x - x < blocksPerTile ? grid.x - x : blocksPerTile;
          enterBlock(dim3(x, y, z), block, grid, std::size_t{blocks} * block.x);
          Kernel(*static_cast<std::remove_cv_t<std::remove_reference_t<Params>>*>(args[I])...);
        }
  }

  static KernelParameters parameters() {
    KernelParameters result;
    result.count = sizeof...(Params);
    unsigned i = 0;
    ((result.size[i] = sizeof(Params), result.alignment[i] = alignof(Params),
      result.isPointer[i] = std::is_pointer_v<Params>, ++i),
     ...);
    return result;
  }

  static bool registerAs(const char* name, KernelWorkEstimate estimate = nullptr) {
    registerKernel(reinterpret_cast<const void*>(Kernel), name, &runGrid, parameters(), estimate);
    return true;
  }

  static bool registerTiledAs(const char* name, KernelWorkEstimate estimate) {
    KernelParameters tiled = parameters();
    tiled.oneDimensionalBlocks = true;
    registerKernel(reinterpret_cast<const void*>(Kernel), name, &runGridInTiles, tiled, estimate);
    return true;
  }

  // The launch's argument `I`, inside a work estimate.
  template <std::size_t I>
  static auto argument(void* const* args) {
    using Tuple = std::tuple<std::remove_cv_t<std::remove_reference_t<Params>>...>;
    return *static_cast<const std::tuple_element_t<I, Tuple>*>(args[I]);
  }
};

}  // namespace hostgpu

// Registers one kernel (a function pointer constant, cast to pick an overload).
#define HOSTGPU_REGISTER_KERNEL(tag, kernel) \
  static const bool tag##Registered_ = ::hostgpu::KernelEntry<kernel>::registerAs(#tag)
// A tiled kernel (see KERNEL_BLOCK) with its work estimate.
#define HOSTGPU_REGISTER_TILED_KERNEL(tag, kernel, estimate) \
  static const bool tag##Registered_ = ::hostgpu::KernelEntry<kernel>::registerTiledAs(#tag, estimate)
