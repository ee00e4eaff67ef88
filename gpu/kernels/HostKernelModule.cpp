// The host flavour's kernel module: the kernel source compiled as C++, and
// its registration with the CPU runtime while the library loads (what the
// CUDA toolchain's module registration does for the device code).
#include "gpu/kernels/Kernels.cu"

namespace {

using Add4 = void (*)(float*, const float*, float, float);
using Add3 = void (*)(float*, const float*, float);
using DelayLine = hostgpu::KernelEntry<&ck_sumDelayLine>;
using DelayLinePair = hostgpu::KernelEntry<&ck_sumDelayLinePair>;

// Complex multiply-adds: every bin of every path's partitions.
std::uint64_t delayLineWork(void* const* args, dim3, dim3) {
  const std::uint64_t paths = DelayLine::argument<7>(args);
  const std::uint64_t partitions = DelayLine::argument<9>(args);
  const std::uint64_t bins = DelayLine::argument<10>(args);
  return paths * partitions * bins;
}

// Twice the products of one delay line, for its two sums.
std::uint64_t delayLinePairWork(void* const* args, dim3, dim3) {
  const std::uint64_t paths = DelayLinePair::argument<8>(args);
  const std::uint64_t partitions = DelayLinePair::argument<10>(args);
  const std::uint64_t bins = DelayLinePair::argument<11>(args);
  return 2 * paths * partitions * bins;
}

}  // namespace

HOSTGPU_REGISTER_KERNEL(ck_amplify, &ck_amplify);
HOSTGPU_REGISTER_KERNEL(ck_add, static_cast<Add4>(&ck_add));
HOSTGPU_REGISTER_KERNEL(ck_add3, static_cast<Add3>(&ck_add));
HOSTGPU_REGISTER_KERNEL(ck_convolveAndAdd, &ck_convolveAndAdd);
HOSTGPU_REGISTER_TILED_KERNEL(ck_sumDelayLine, &ck_sumDelayLine, &delayLineWork);
HOSTGPU_REGISTER_TILED_KERNEL(ck_sumDelayLinePair, &ck_sumDelayLinePair, &delayLinePairWork);
HOSTGPU_REGISTER_KERNEL(ck_invert, &ck_invert);
HOSTGPU_REGISTER_KERNEL(ck_saturate, &ck_saturate);
HOSTGPU_REGISTER_KERNEL(ck_mix, &ck_mix);
HOSTGPU_REGISTER_KERNEL(ck_convolvePartition, &ck_convolvePartition);
