#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "HostGpuControl.h"
#include "gpu/Stream.h"
#include "irLib/EngineConstants.h"
#include "irLib/ImpulseResponse.h"

namespace {

using enginetest::TraceRecorder;

class ImpulseResponseTest : public ::testing::Test {
 protected:
  void TearDown() override { hostgpu::reset(); }

};

struct PartitionCase {
  std::size_t samples;
  std::size_t partitions;
};

class ImpulseResponsePartitionCount : public ImpulseResponseTest, public ::testing::WithParamInterface<PartitionCase> {};

TEST_P(ImpulseResponsePartitionCount, CutsIntoPartitionsOf4096AndSaysHowMany) {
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

INSTANTIATE_TEST_SUITE_P(Lengths, ImpulseResponsePartitionCount,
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
  // partitionSpectra, partition line, staging block, staging released.
  EXPECT_EQ(scopes, (std::vector<std::string>{"CudaLib::Memory::alloc", "IRLib::ImpulseResponse::create",
                                              "CudaLib::Memory::alloc", "CudaLib::Memory::free"}));
}

struct CountCase {
  const char* name;
  std::size_t samples;
  std::size_t partitions;
  bool accepted;
};

class ImpulseResponsePartitionRequest : public ImpulseResponseTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(ImpulseResponsePartitionRequest, PadsWithSilentPartitionsWithinTheLimit) {
  CudaLib::Stream stream;
  IRLib::ImpulseResponse response(stream);
  const std::vector<float> samples(GetParam().samples, 0.1f);
  EXPECT_EQ(response.create(samples.data(), samples.size(), GetParam().partitions), GetParam().accepted);
  EXPECT_EQ(response.isPrepared(), GetParam().accepted);
  if (GetParam().accepted) {
    EXPECT_EQ(response.partitionCount(), GetParam().partitions);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Counts, ImpulseResponsePartitionRequest,
    ::testing::Values(CountCase{"Empty", 0, 1, false}, CountCase{"AsNeeded", 4097, 2, true},
                      CountCase{"Padded", 100, 5, true}, CountCase{"FewerThanNeeded", 4097, 1, false},
                      CountCase{"AboveTheLimit", 1, IRLib::maxPartitions + 1, false}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

// Finite samples can still overflow in the transforms: 4096 x 1e35 is
// beyond the largest float. Such spectra would turn every later output
// sample into NaN, even with the wet level at 0.
struct MagnitudeCase {
  const char* name;
  std::vector<float> samples;
  bool accepted;
};

class ImpulseResponseSpectrumMagnitude : public ImpulseResponseTest, public ::testing::WithParamInterface<MagnitudeCase> {};

TEST_P(ImpulseResponseSpectrumMagnitude, RefusesSpectraThatAreNotFinite) {
  CudaLib::Stream stream;
  IRLib::ImpulseResponse response(stream);
  TraceRecorder trace;
  const std::vector<float>& samples = GetParam().samples;
  EXPECT_EQ(response.create(samples.data(), samples.size()), GetParam().accepted);
  EXPECT_EQ(response.isPrepared(), GetParam().accepted);
  EXPECT_EQ(trace.matching("Impulse response refused").size(), GetParam().accepted ? 0u : 1u);
}

std::vector<float> withSampleAt(std::size_t frames, std::size_t at, float value) {
  std::vector<float> samples(frames, 0.0f);
  samples[at] = value;
  return samples;
}

INSTANTIATE_TEST_SUITE_P(
    Samples, ImpulseResponseSpectrumMagnitude,
    ::testing::Values(MagnitudeCase{"ConstantAt1e35", std::vector<float>(4096, 1e35f), false},
                      MagnitudeCase{"ThirdPartitionAt1e35", [] {
                                      std::vector<float> samples(3 * 4096, 0.25f);
                                      std::fill(samples.begin() + 2 * 4096, samples.end(), 1e35f);
                                      return samples;
                                    }(), false},
                      MagnitudeCase{"OneSampleAt1e34", withSampleAt(4096, 1, 1e34f), true},
                      MagnitudeCase{"PairAt3e38", [] {
                                      std::vector<float> samples(4096, 0.0f);
                                      samples[10] = 3e38f;
                                      samples[20] = 3e38f;
                                      return samples;
                                    }(), false},
                      MagnitudeCase{"ConstantAt1e30", std::vector<float>(8192, 1e30f), true}),
    [](const ::testing::TestParamInfo<MagnitudeCase>& info) { return std::string(info.param.name); });

// Code 2 is cudaErrorMemoryAllocation for the runtime, CUFFT_ALLOC_FAILED for cuFFT.
constexpr int kAllocationFailed = 2;

class ImpulseResponseInjectedFailure : public ImpulseResponseTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ImpulseResponseInjectedFailure, FailsTheCreateOnAFailedAllocationOrPlan) {
  CudaLib::Stream stream;
  IRLib::ImpulseResponse response(stream);
  const std::vector<float> samples(9000, 0.1f);
  hostgpu::failNextCalls(GetParam(), 1, kAllocationFailed);
  EXPECT_FALSE(response.create(samples.data(), samples.size()));
  hostgpu::clearFailures();
  EXPECT_TRUE(response.create(samples.data(), samples.size()));
}

INSTANTIATE_TEST_SUITE_P(Calls, ImpulseResponseInjectedFailure,
                         ::testing::Values("cudaMalloc", "cufftPlan1d"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
