// Every tested runtime and cuFFT call of the layer, made to fail: one report
// line under the owning operation's scope, and the operation carries on as
// the failure table of the layer says.
#include <functional>

#include "GpuTestSupport.h"
#include "gpu/Device.h"
#include "gpu/FFT.h"
#include "gpu/GpuError.h"
#include "gpu/Memory.h"
#include "gpu/Stream.h"

namespace gputest {
namespace {

using CudaLib::Device;
using CudaLib::FFT;
using CudaLib::Memory;
using CudaLib::Stream;

constexpr std::size_t kBlock = 32768;

struct FailureCase {
  const char* name;
  const char* function;  // the runtime or cuFFT call made to fail
  int code;
  const char* scope;
  bool fft;
  // Prepares, arms the failure through `arm`, makes the call and answers
  // whether the operation went on as it should. A case whose clean-up traces
  // calls `done` once the call under test has returned.
  std::function<bool(const std::function<void()>& arm, const std::function<void()>& done)> run;
  int reports = 1;  // a failed plan is followed by a refused stream binding
};

std::string expectedMessage(const FailureCase& c) {
  return c.fft ? std::string("CUDA FFT Error, code ") + std::to_string(c.code) + ": " +
                     CudaLib::cufftResultName(c.code)
               : std::string("CUDA Error, code ") + std::to_string(c.code) + ": " +
                     cudaGetErrorString(static_cast<cudaError_t>(c.code));
}

const FailureCase kCases[] = {
    {"StreamCreate", "cudaStreamCreate", cudaErrorMemoryAllocation, "CudaLib::Stream::Stream", false,
     [](auto arm, auto done) {
       arm();
       Stream stream;
       done();  // destroying the default stream reports later
       return stream.handle == nullptr;
     }},
    {"StreamDestroy", "cudaStreamDestroy", cudaErrorInvalidResourceHandle, "CudaLib::Stream::~Stream",
     false,
     [](auto arm, auto) {
       auto* stream = new Stream;
       arm();
       delete stream;
       return true;
     }},
    {"Malloc", "cudaMalloc", cudaErrorMemoryAllocation, "CudaLib::Memory::alloc", false,
     [](auto arm, auto) {
       Memory block;
       arm();
       const bool result = block.alloc(kBlock);
       return !result && block.pointer == nullptr && block.size == 0 &&
              CudaLib::totalMemoryUsage.load() == 0;
     }},
    {"Free", "cudaFree", cudaErrorInvalidValue, "CudaLib::Memory::free", false,
     [](auto arm, auto) {
       Memory block;
       block.alloc(kBlock);
       void* refused = block.pointer;
       arm();
       const bool result = block.free();
       cudaFree(refused);  // the runtime still holds what it refused to release
       return !result && block.pointer == nullptr && block.size == 0 &&
              CudaLib::totalMemoryUsage.load() == 0;
     }},
    {"Memset", "cudaMemset", cudaErrorInvalidValue, "CudaLib::Memory::set", false,
     [](auto arm, auto) {
       Memory block;
       block.alloc(kBlock);
       arm();
       block.set(0);
       return block.set(0);  // the next call works again
     }},
    {"SetFromHost", "cudaMemcpy", cudaErrorInvalidValue, "CudaLib::Memory::setFromHost", false,
     [](auto arm, auto) {
       Memory block;
       block.alloc(kBlock);
       std::vector<char> host(kBlock);
       arm();
       block.setFromHost(host.data(), kBlock);
       return true;
     }},
    {"SetFromHostAsync", "cudaMemcpyAsync", cudaErrorInvalidValue,
     "CudaLib::Memory::setFromHostAsync", false,
     [](auto arm, auto) {
       Stream stream;
       Memory block(stream.handle);
       block.alloc(kBlock);
       std::vector<char> host(kBlock);
       arm();
       block.setFromHostAsync(host.data(), kBlock);
       return true;
     }},
    {"GetToHost", "cudaMemcpy", cudaErrorLaunchFailure, "CudaLib::Memory::getToHost", false,
     [](auto arm, auto) {
       Memory block;
       block.alloc(kBlock);
       std::vector<char> host(kBlock);
       arm();
       block.getToHost(host.data(), kBlock);
       return true;
     }},
    {"CopyTo", "cudaMemcpyAsync", cudaErrorInvalidValue, "CudaLib::Memory::copyTo", false,
     [](auto arm, auto) {
       Stream stream;
       Memory source(stream.handle), destination(stream.handle);
       source.alloc(kBlock);
       destination.alloc(kBlock);
       arm();
       return !source.copyTo(destination, 0, kBlock);
     }},
    {"Plan", "cufftPlan1d", CUFFT_INTERNAL_ERROR, "CudaLib::FFT::create", true,
     [](auto arm, auto) {
       Stream stream;
       FFT plan;
       arm();
       return !plan.create(8192, false, stream) && plan.size == 8192;
     },
     2},
    {"SetStream", "cufftSetStream", CUFFT_INVALID_VALUE, "CudaLib::FFT::create", true,
     [](auto arm, auto) {
       Stream stream;
       FFT plan;
       arm();
       return plan.create(8192, true, stream) && plan.handle != FFT::kNoPlan;
     }},
    {"ExecR2C", "cufftExecR2C", CUFFT_EXEC_FAILED, "CudaLib::FFT::doR2C", true,
     [](auto arm, auto) {
       Stream stream;
       FFT plan;
       plan.create(8192, false, stream);
       Memory real(stream.handle), spectrum(stream.handle);
       real.alloc(kBlock);
       spectrum.alloc(kBlock + 8);
       arm();
       plan.doR2C(real.as<float>(), spectrum.as<cufftComplex>());
       return true;
     }},
    {"ExecC2R", "cufftExecC2R", CUFFT_EXEC_FAILED, "CudaLib::FFT::doC2R", true,
     [](auto arm, auto) {
       Stream stream;
       FFT plan;
       plan.create(8192, true, stream);
       Memory real(stream.handle), spectrum(stream.handle);
       real.alloc(kBlock);
       spectrum.alloc(kBlock + 8);
       arm();
       plan.doC2R(spectrum.as<cufftComplex>(), real.as<float>());
       return true;
     }},
    {"GetDevice", "cudaGetDevice", cudaErrorInitializationError, "CudaLib::Device::Device", false,
     [](auto arm, auto) {
       arm();
       Device current;
       return current.index == -1;
     }},
    {"GetDeviceCount", "cudaGetDeviceCount", cudaErrorInsufficientDriver,
     "CudaLib::Device::getDeviceCount", false,
     [](auto arm, auto) {
       int count = 0;
       arm();
       return !Device::getDeviceCount(count);
     }},
    {"GetDeviceProperties", "cudaGetDeviceProperties", cudaErrorInvalidDevice,
     "CudaLib::Device::getDeviceProperties", false,
     [](auto arm, auto) {
       cudaDeviceProp record{};
       arm();
       return !Device::getDeviceProperties(0, record);
     }},
    {"SetDevice", "cudaSetDevice", cudaErrorInvalidDevice, "CudaLib::Device::setActive", false,
     [](auto arm, auto) {
       hostgpu::setDevices({hostgpu::defaultDeviceProperties(), hostgpu::defaultDeviceProperties()});
       Device second(1);
       arm();
       second.setActive();
       return Device::activeDevice() == 1;
     }},
    {"SetDeviceFlags", "cudaSetDeviceFlags", cudaErrorInvalidValue,
     "CudaLib::Device::setDeviceFlags", false,
     [](auto arm, auto) {
       arm();
       Device::setDeviceFlags(cudaDeviceBlockingSync);
       return Device::setDeviceFlags(cudaDeviceBlockingSync);
     }},
};

class FailureTableTest : public GpuTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTableTest, ReportsOnceAndCarriesOn) {
  const FailureCase& c = GetParam();
  std::vector<std::string> lines;
  bool snapshotTaken = false;
  const bool continued = c.run(
      [&] {
        trace.clear();
        hostgpu::failNextCalls(c.function, 1, c.code);
      },
      [&] {
        lines = trace.lines();
        snapshotTaken = true;
      });
  if (!snapshotTaken) lines = trace.lines();
  std::vector<std::string> reports;
  for (const std::string& line : lines)
    if (line.find("Error, code") != std::string::npos) reports.push_back(line);
  ASSERT_EQ(reports.size(), static_cast<std::size_t>(c.reports)) << ::testing::PrintToString(lines);
  const TraceLine first = split(reports.front());
  EXPECT_EQ(first.scope, c.scope);
  EXPECT_EQ(first.message, expectedMessage(c));
  for (const std::string& line : reports) EXPECT_EQ(split(line).scope, c.scope);
  EXPECT_TRUE(continued);
}

INSTANTIATE_TEST_SUITE_P(EveryTestedCall, FailureTableTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FailureTableTest, FailedPlanIsFollowedByItsRefusedStreamBinding) {
  Stream stream;
  FFT plan;
  hostgpu::failNextCalls("cufftPlan1d", 1, CUFFT_ALLOC_FAILED);
  EXPECT_FALSE(plan.create(8192, false, stream));
  const auto lines = trace.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(split(lines[0]).message, "CUDA FFT Error, code 2: CUFFT_ALLOC_FAILED");
  EXPECT_EQ(split(lines[1]).message, "CUDA FFT Error, code 1: CUFFT_INVALID_PLAN");
}

struct NameCase {
  int code;
  const char* name;
};

class FailureTableCufftName : public ::testing::TestWithParam<NameCase> {};

TEST_P(FailureTableCufftName, NamesTheCode) {
  EXPECT_STREQ(CudaLib::cufftResultName(GetParam().code), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    NameTable, FailureTableCufftName,
    ::testing::Values(NameCase{0, "CUFFT_SUCCESS"}, NameCase{1, "CUFFT_INVALID_PLAN"},
                      NameCase{2, "CUFFT_ALLOC_FAILED"}, NameCase{3, "CUFFT_INVALID_TYPE"},
                      NameCase{4, "CUFFT_INVALID_VALUE"}, NameCase{5, "CUFFT_INTERNAL_ERROR"},
                      NameCase{6, "CUFFT_EXEC_FAILED"}, NameCase{7, "CUFFT_SETUP_FAILED"},
                      NameCase{8, "CUFFT_INVALID_SIZE"}, NameCase{9, "unknown CUDA FFT error"},
                      NameCase{-1, "unknown CUDA FFT error"},
                      NameCase{0x7fffffff, "unknown CUDA FFT error"}));

}  // namespace
}  // namespace gputest
