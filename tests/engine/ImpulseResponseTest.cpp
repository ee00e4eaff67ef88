#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "HostGpuControl.h"
#include "gpu/Stream.h"
#include "irLib/ImpulseResponse.h"

namespace {

using enginetest::TraceRecorder;

class ImpulseResponseTest : public ::testing::Test {
 protected:
  void TearDown() override { hostgpu::reset(); }

  static void useDevice(int maxThreads, int maxGridRows) {
    cudaDeviceProp device = hostgpu::defaultDeviceProperties();
    device.maxThreadsPerBlock = maxThreads;
    device.maxThreadsDim[0] = maxThreads;
    device.maxGridSize[1] = maxGridRows;
    hostgpu::setDevices({device});
  }
};

struct PartitionCase {
  std::size_t samples;
  std::size_t partitions;
};

class PartitionCount : public ImpulseResponseTest, public ::testing::WithParamInterface<PartitionCase> {};

TEST_P(PartitionCount, CutsIntoPartitionsOf4096AndSaysHowMany) {
  TraceRecorder trace;
  CudaLib::Stream stream;
  IRLib::ImpulseResponse response(stream);
  const std::vector<float> samples(GetParam().samples, 0.25f);
  ASSERT_TRUE(response.create(samples.data(), samples.size()));
  EXPECT_EQ(response.partitionCount(), GetParam().partitions);
  EXPECT_EQ(trace.matching("Created "),
            std::vector<std::string>{"IRLib::ImpulseResponse::create: Created " +
                                     std::to_string(GetParam().partitions) + " partitions."});
}

INSTANTIATE_TEST_SUITE_P(Lengths, PartitionCount,
                         ::testing::Values(PartitionCase{1, 1}, PartitionCase{4096, 1}, PartitionCase{4097, 2},
                                           PartitionCase{10000, 3}, PartitionCase{12 * 4096, 12}));

TEST_F(ImpulseResponseTest, FreshCreateTracesAllocationsAroundThePartitionLine) {
  CudaLib::Stream stream;
  IRLib::ImpulseResponse response(stream);
  const std::vector<float> samples(5000, 0.5f);
  TraceRecorder trace;
  ASSERT_TRUE(response.create(samples.data(), samples.size()));
  std::vector<std::string> scopes;
  for (const std::string& line : trace.lines()) scopes.push_back(line.substr(0, line.find('@')));
  // partitionSpectra, staging block, partition line, accumulator, staging released.
  EXPECT_EQ(scopes, (std::vector<std::string>{"CudaLib::Memory::alloc", "CudaLib::Memory::alloc",
                                              "IRLib::ImpulseResponse::create", "CudaLib::Memory::alloc",
                                              "CudaLib::Memory::free"}));
}

TEST_F(ImpulseResponseTest, RefusesAnEmptyResponse) {
  CudaLib::Stream stream;
  IRLib::ImpulseResponse response(stream);
  const float sample = 1.0f;
  EXPECT_FALSE(response.create(&sample, 0));
  EXPECT_FALSE(response.isPrepared());
}

struct DeviceLimitCase {
  int maxThreads;
  int maxGridRows;
  std::size_t samples;
  bool accepted;
  std::uint32_t threadsPerBlock;
};

class DeviceLimits : public ImpulseResponseTest, public ::testing::WithParamInterface<DeviceLimitCase> {};

TEST_P(DeviceLimits, SizesTheSpectralLaunchOrRefuses) {
  useDevice(GetParam().maxThreads, GetParam().maxGridRows);
  CudaLib::Stream stream;
  IRLib::ImpulseResponse response(stream);
  EXPECT_EQ(response.getThreadsPerBlock(), GetParam().threadsPerBlock);
  const std::vector<float> samples(GetParam().samples, 0.1f);
  EXPECT_EQ(response.create(samples.data(), samples.size()), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, DeviceLimits,
    ::testing::Values(DeviceLimitCase{768, 65535, 100, true, 512},     // not a power of two: rounded down
                      DeviceLimitCase{999, 65535, 100, true, 512},     // odd
                      DeviceLimitCase{8192, 65535, 100, true, 4096},   // wider than the spectrum
                      DeviceLimitCase{0, 65535, 100, false, 0},        // no usable limit
                      DeviceLimitCase{512, 2, 2 * 4096, true, 512},    // as many partitions as grid rows
                      DeviceLimitCase{512, 2, 2 * 4096 + 1, false, 512}));  // one more

TEST_F(ImpulseResponseTest, UnreadableDeviceRecordRefusesInsteadOfDividingByZero) {
  hostgpu::setDevices({});
  CudaLib::Stream stream;
  IRLib::ImpulseResponse response(stream);
  const std::vector<float> samples(100, 0.1f);
  EXPECT_EQ(response.getThreadsPerBlock(), 0u);
  EXPECT_FALSE(response.create(samples.data(), samples.size()));
}

// Code 2 is cudaErrorMemoryAllocation for the runtime, CUFFT_ALLOC_FAILED for cuFFT.
constexpr int kAllocationFailed = 2;

class InjectedFailure : public ImpulseResponseTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(InjectedFailure, FailsTheCreateOnAFailedAllocationOrPlan) {
  CudaLib::Stream stream;
  IRLib::ImpulseResponse response(stream);
  const std::vector<float> samples(9000, 0.1f);
  hostgpu::failNextCalls(GetParam(), 1, kAllocationFailed);
  EXPECT_FALSE(response.create(samples.data(), samples.size()));
  hostgpu::clearFailures();
  EXPECT_TRUE(response.create(samples.data(), samples.size()));
}

INSTANTIATE_TEST_SUITE_P(Calls, InjectedFailure,
                         ::testing::Values("cudaMalloc", "cufftPlan1d"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
