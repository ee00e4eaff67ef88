// Device queries, the property printout, the one block-width rule and the
// per-thread active device.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "GpuTestSupport.h"
#include "gpu/Device.h"
#include "gpu/Kernels.h"

namespace gputest {
namespace {

using CudaLib::Device;

class DeviceTest : public GpuTest {};

TEST_F(DeviceTest, PropertiesOutsideTheDeviceCountAreRefusedWithoutReport) {
  hostgpu::setDevices({hostgpu::defaultDeviceProperties(), deviceWithThreads(512, 512)});
  cudaDeviceProp record{};
  EXPECT_FALSE(Device::getDeviceProperties(2, record));
  EXPECT_FALSE(Device::getDeviceProperties(-1, record));
  EXPECT_TRUE(trace.lines().empty());
  ASSERT_TRUE(Device::getDeviceProperties(1, record));
  EXPECT_EQ(record.maxThreadsPerBlock, 512);
}

TEST_F(DeviceTest, UnreadableCountRefusesEveryIndexAfterOneReport) {
  hostgpu::failNextCalls("cudaGetDeviceCount", 1, cudaErrorInsufficientDriver);
  cudaDeviceProp record{};
  EXPECT_FALSE(Device::getDeviceProperties(0, record));
  const auto lines = trace.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(split(lines[0]).scope, "CudaLib::Device::getDeviceCount");
  EXPECT_EQ(split(lines[0]).message,
            "CUDA Error, code 35: CUDA driver version is insufficient for CUDA runtime version");
}

TEST_F(DeviceTest, DefaultDeviceDescribesThisMachine) {
  cudaDeviceProp record{};
  ASSERT_TRUE(Device::getDeviceProperties(0, record));
  EXPECT_GT(std::string(record.name).size(), 0u);
  EXPECT_EQ(record.maxThreadsPerBlock, 1024);
  EXPECT_EQ(record.maxThreadsDim[0], 1024);
  EXPECT_EQ(record.maxThreadsDim[2], 64);
  EXPECT_EQ(record.maxGridSize[0], 2147483647);
  EXPECT_EQ(record.maxGridSize[1], 65535);
  EXPECT_GT(record.totalGlobalMem, std::size_t(1) << 28);
  EXPECT_FALSE(Device::isEmulation(record));
  EXPECT_TRUE(Device::isEmulation(hostgpu::emulationDeviceProperties()));
}

TEST_F(DeviceTest, EmulationNeedsBothRevisionNumbers) {
  cudaDeviceProp record = hostgpu::defaultDeviceProperties();
  record.major = 9999;
  EXPECT_FALSE(Device::isEmulation(record));
  record.minor = 9999;
  EXPECT_TRUE(Device::isEmulation(record));
}

struct WidthCase {
  int maxThreadsPerBlock, maxThreadsDim0;
  unsigned width;
};

class DeviceBlockWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(DeviceBlockWidth, LargestPowerOfTwoWithinBothLimits) {
  cudaDeviceProp record{};
  record.maxThreadsPerBlock = GetParam().maxThreadsPerBlock;
  record.maxThreadsDim[0] = GetParam().maxThreadsDim0;
  EXPECT_EQ(Device::threadsPerBlockLimit(record), GetParam().width);
}

INSTANTIATE_TEST_SUITE_P(Limits, DeviceBlockWidth,
                         ::testing::Values(WidthCase{512, 512, 512}, WidthCase{1024, 1024, 1024},
                                           WidthCase{768, 1024, 512}, WidthCase{1024, 512, 512},
                                           WidthCase{1, 1024, 1}, WidthCase{0, 1024, 0},
                                           WidthCase{1024, -1, 0}));

struct LaunchCase {
  int threads;
  unsigned n;
  unsigned gridX, blockX;
};

class DeviceLaunchConfig : public GpuTest, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(DeviceLaunchConfig, SizesOneDimensionalLaunches) {
  hostgpu::setDevices({deviceWithThreads(GetParam().threads, GetParam().threads)});
  dim3 grid(7, 7, 7), block(7, 7, 7);
  ASSERT_TRUE(CudaLib::computeLaunchConfig(GetParam().n, grid, block));
  EXPECT_EQ(grid.x, GetParam().gridX);
  EXPECT_EQ(block.x, GetParam().blockX);
  EXPECT_EQ(grid.y * grid.z * block.y * block.z, 1u);
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceLaunchConfig,
                         ::testing::Values(LaunchCase{512, 4096, 8, 512}, LaunchCase{1024, 4096, 4, 1024},
                                           LaunchCase{512, 100, 1, 100}, LaunchCase{1024, 100, 1, 100}));

TEST_F(DeviceTest, LaunchConfigWithoutReadableLimitsIsRefused) {
  hostgpu::setDevices({deviceWithThreads(0, 0)});
  dim3 grid(7, 7, 7), block(7, 7, 7);
  EXPECT_FALSE(CudaLib::computeLaunchConfig(4096, grid, block));
  EXPECT_EQ(grid.x * grid.y * grid.z * block.x * block.y * block.z, 1u);
  hostgpu::setRuntimeFailure(cudaErrorInsufficientDriver);
  EXPECT_FALSE(CudaLib::computeLaunchConfig(4096, grid, block));
  EXPECT_EQ(block.x, 1u);
}

TEST_F(DeviceTest, ActiveDeviceIsPerThread) {
  hostgpu::setDevices({deviceWithThreads(1024, 1024), deviceWithThreads(512, 512)});
  unsigned widths[2] = {};
  int active[2] = {-1, -1};
  auto worker = [&](int index) {
    Device chosen(index);
    chosen.setActive();
    for (int round = 0; round < 200; ++round) {
      dim3 grid, block;
      CudaLib::computeLaunchConfig(4096, grid, block);
      cudaDeviceProp record{};
      Device::getDeviceProperties(Device::activeDevice(), record);
      if (block.x != Device::threadsPerBlockLimit(record)) return;
      widths[index] = block.x;
      active[index] = Device().index;
    }
  };
  std::thread first(worker, 0), second(worker, 1);
  first.join();
  second.join();
  EXPECT_EQ(widths[0], 1024u);
  EXPECT_EQ(widths[1], 512u);
  EXPECT_EQ(active[0], 0);
  EXPECT_EQ(active[1], 1);
  EXPECT_EQ(Device().index, 0);  // this thread never moved
}

TEST_F(DeviceTest, SetActiveRecordsARefusedIndex) {
  Device missing(5);
  missing.setActive();
  EXPECT_EQ(Device::activeDevice(), 5);
  const auto lines = trace.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(split(lines[0]).message, "CUDA Error, code 101: invalid device ordinal");
  Device(0).setActive();
}

// The printout's lines, each "message\n" as the trace carries it.
std::string printed(const Device& device, TraceCapture& capture) {
  capture.clear();
  device.printProperties();
  std::string text;
  for (const std::string& line : capture.lines()) {
    EXPECT_EQ(line.rfind("CudaLib::Device::printProperties@", 0), 0u) << line;
    text += "  " + line.substr(line.find(": ") + 2) + "\n";
  }
  return text;
}

TEST_F(DeviceTest, PrintoutShowsLargeSizesAndTheClockInGigahertz) {
  cudaDeviceProp record = hostgpu::defaultDeviceProperties();
  std::strcpy(record.name, "Six Gig");
  record.totalGlobalMem = std::size_t(6) << 30;
  record.clockRate = 1350000;
  record.deviceOverlap = 0;
  record.multiProcessorCount = 30;
  hostgpu::setDevices({record});
  const std::string text = printed(Device(0), trace);
  EXPECT_NE(text.find("  Device Name:                                   Six Gig\n"), std::string::npos);
  EXPECT_NE(text.find("  Total amount of global memory:                 6442450944 bytes\n"),
            std::string::npos);
  EXPECT_NE(text.find("  Number of cores:                               240\n"), std::string::npos);
  EXPECT_NE(text.find("  Maximum sizes of each dimension of a block:    1024 x 1024 x 64\n"),
            std::string::npos);
  EXPECT_NE(text.find("  Clock rate:                                    1.35 GHz\n"), std::string::npos);
  EXPECT_NE(text.find("  Concurrent copy and execution:                 No\n"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 17);
  EXPECT_TRUE(printed(Device(3), trace).empty());  // an index the runtime does not know prints nothing
}

}  // namespace
}  // namespace gputest
