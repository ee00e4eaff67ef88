// What the tests of the convolver classes share: the host flavour's device
// with one stream, device reads, and double-precision arithmetic of their
// own (a transform bin, an error figure) to hold the results against.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "HostGpuControl.h"
#include "irLib/DeferredRelease.h"
#include "gpu/Stream.h"
#include "irLib/EngineConstants.h"
#include "irLib/kernels/KernelLaunch.h"

namespace convolvertest {

constexpr std::size_t kBlock = IRLib::partitionLength;
constexpr std::size_t kLongStart = IRLib::longPartitionStart;
constexpr std::uint32_t kLongBlocks = IRLib::blocksPerLongPartition;
// Error over the expected signal's peak; a lost, doubled or misplaced
// partition of these flat responses is near 1/sqrt(partitions), above 0.1.
constexpr double kRelativeTolerance = 1e-5;

template <typename T>
inline std::vector<T> download(const void* device, std::size_t count) {
  std::vector<T> host(count);
  EXPECT_EQ(cudaMemcpy(host.data(), device, count * sizeof(T), cudaMemcpyDeviceToHost), cudaSuccess);
  return host;
}

inline std::vector<double> toDouble(const std::vector<float>& samples, double gain = 1.0) {
  std::vector<double> result(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) result[i] = gain * samples[i];
  return result;
}

// Bin k of the unnormalised forward transform of x, in double precision.
inline std::complex<double> dftBin(const std::vector<double>& x, std::size_t k) {
  const double step = -2.0 * M_PI / static_cast<double>(x.size());
  std::complex<double> sum = 0.0;
  for (std::size_t n = 0; n < x.size(); ++n) {
    const std::size_t phase = (k * n) % x.size();
    sum += x[n] * std::polar(1.0, step * static_cast<double>(phase));
  }
  return sum;
}

inline double relativeError(const std::vector<float>& actual, const std::vector<double>& wanted) {
  double peak = 0.0;
  double error = 0.0;
  for (std::size_t t = 0; t < wanted.size() && t < actual.size(); ++t) {
    peak = std::max(peak, std::abs(wanted[t]));
    error = std::max(error, std::abs(actual[t] - wanted[t]));
  }
  return peak > 0.0 ? error / peak : error;
}

inline std::vector<float> blockOf(const std::vector<float>& signal, std::size_t index) {
  return std::vector<float>(signal.begin() + static_cast<std::ptrdiff_t>(index * kBlock),
                            signal.begin() + static_cast<std::ptrdiff_t>((index + 1) * kBlock));
}

class ConvolverStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(IRLib::computeLaunchConfig(kBlock, grid, block)); }
  void TearDown() override {
    // Nothing of this case is still being freed when the device table changes.
    IRLib::DeferredRelease::shared().waitUntilIdle();
    hostgpu::reset();
  }

  CudaLib::Stream stream;
  dim3 grid{1, 1, 1};
  dim3 block{1, 1, 1};
};

}  // namespace convolvertest
