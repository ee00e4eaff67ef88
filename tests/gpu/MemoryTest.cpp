// Device memory: the usage count and its lines, ensureSize, the copies and
// the allocation table's refusal of transfers outside a block.
#include <cstring>
#include <numeric>

#include "GpuTestSupport.h"
#include "gpu/Memory.h"
#include "gpu/Stream.h"

namespace gputest {
namespace {

using CudaLib::Memory;
using CudaLib::totalMemoryUsage;

class MemoryTest : public GpuTest {
 protected:
  std::vector<std::string> messages() {
    std::vector<std::string> result;
    for (const auto& line : trace.lines()) result.push_back(split(line).scope + " | " + split(line).message);
    return result;
  }
};

TEST_F(MemoryTest, AllocCountsAndReportsInKibibytes) {
  Memory block;
  ASSERT_TRUE(block.alloc(32768));
  EXPECT_NE(block.pointer, nullptr);
  EXPECT_EQ(totalMemoryUsage.load(), 32768u);
  EXPECT_EQ(messages(), std::vector<std::string>{"CudaLib::Memory::alloc | Total GPU memory usage: 32 KB"});
}

TEST_F(MemoryTest, ReallocReportsTheReleaseFirst) {
  Memory held, block;
  held.alloc(4096);
  block.alloc(32768);
  trace.clear();
  ASSERT_TRUE(block.alloc(65536));
  EXPECT_EQ(messages(), (std::vector<std::string>{"CudaLib::Memory::free | Total GPU memory usage: 4 KB",
                                                   "CudaLib::Memory::alloc | Total GPU memory usage: 68 KB"}));
  block.free();
  held.free();
  EXPECT_EQ(totalMemoryUsage.load(), 0u);
  EXPECT_EQ(hostgpu::deviceAllocationCount(), 0u);
}

TEST_F(MemoryTest, FreeOfAnEmptyBlockDoesNothing) {
  Memory block;
  EXPECT_FALSE(block.free());
  EXPECT_TRUE(trace.lines().empty());
  EXPECT_EQ(totalMemoryUsage.load(), 0u);
}

TEST_F(MemoryTest, UsageBelowOneKibibyteShowsZero) {
  Memory block;
  block.alloc(1023);
  EXPECT_EQ(split(trace.lines().at(0)).message, "Total GPU memory usage: 0 KB");
}

TEST_F(MemoryTest, EnsureSizeKeepsAMatchingBlockAndItsContents) {
  Memory block;
  block.alloc(64);
  const std::vector<unsigned char> pattern(64, 0x5a);
  block.setFromHost(pattern.data(), 64);
  void* before = block.pointer;
  trace.clear();
  EXPECT_TRUE(block.ensureSize(64));
  EXPECT_EQ(block.pointer, before);
  EXPECT_TRUE(trace.lines().empty());
  std::vector<unsigned char> back(64);
  block.getToHost(back.data(), 64);
  EXPECT_EQ(back, pattern);
  EXPECT_TRUE(block.ensureSize(128));
  EXPECT_EQ(block.size, 128u);
  EXPECT_EQ(trace.lines().size(), 2u);
}

TEST_F(MemoryTest, FailedAllocLeavesAnEmptyBlock) {
  cudaDeviceProp small = hostgpu::defaultDeviceProperties();
  small.totalGlobalMem = 1 << 20;
  hostgpu::setDevices({small});
  Memory block;
  ASSERT_TRUE(block.alloc(1 << 19));
  EXPECT_FALSE(block.alloc(2 << 20));
  EXPECT_EQ(block.pointer, nullptr);
  EXPECT_EQ(block.size, 0u);
  EXPECT_EQ(totalMemoryUsage.load(), 0u);
  EXPECT_EQ(split(trace.lines().back()).message, "CUDA Error, code 2: out of memory");
}

TEST_F(MemoryTest, CopyToWritesAtTheDestinationOffset) {
  CudaLib::Stream stream;
  Memory source(stream.handle), destination(stream.handle);
  source.alloc(32768);
  destination.alloc(32768);
  std::vector<float> ramp(8192);
  std::iota(ramp.begin(), ramp.end(), 0.0f);
  source.setFromHost(ramp.data(), 32768);
  destination.set(0);
  ASSERT_TRUE(source.copyTo(destination, 16384, 16384));
  std::vector<float> result(8192, -1.0f);
  destination.getToHost(result.data(), 32768);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(result[i], 0.0f) << i;
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(result[4096 + i], static_cast<float>(i)) << i;
}

TEST_F(MemoryTest, AsyncUploadAndQueuedClearRunInStreamOrder) {
  CudaLib::Stream stream;
  Memory block(stream.handle);
  block.alloc(4096 * sizeof(float));
  float* pinned = nullptr;
  ASSERT_EQ(cudaMallocHost(reinterpret_cast<void**>(&pinned), 4096 * sizeof(float)), cudaSuccess);
  std::fill(pinned, pinned + 4096, 2.5f);
  block.setFromHostAsync(pinned, 4096 * sizeof(float));
  ASSERT_EQ(cudaMemsetAsync(block.pointer, 0, 1024 * sizeof(float), block.stream), cudaSuccess);
  std::vector<float> result(4096);
  block.getToHost(result.data(), 4096 * sizeof(float));
  EXPECT_EQ(result[1023], 0.0f);
  EXPECT_EQ(result[1024], 2.5f);
  EXPECT_EQ(cudaFreeHost(pinned), cudaSuccess);
  EXPECT_EQ(hostgpu::hostAllocationCount(), 0u);
}

TEST_F(MemoryTest, TransfersOutsideABlockAreRefusedAndWriteNothing) {
  Memory block;
  block.alloc(1024);
  block.set(0x11);
  unsigned char* base = block.as<unsigned char>();
  EXPECT_EQ(cudaMemset(base + 1000, 0, 100), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemset(base + 1024, 0, 1), cudaErrorInvalidValue);
  int unknown = 0;
  EXPECT_EQ(cudaMemset(&unknown, 0, sizeof unknown), cudaErrorInvalidValue);
  std::vector<unsigned char> host(2048, 0x22);
  EXPECT_EQ(cudaMemcpy(base, host.data(), 1025, cudaMemcpyHostToDevice), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemcpy(host.data(), base + 512, 513, cudaMemcpyDeviceToHost), cudaErrorInvalidValue);
  EXPECT_EQ(host[0], 0x22);
  std::vector<unsigned char> back(1024);
  ASSERT_TRUE(block.getToHost(back.data(), 1024));
  EXPECT_EQ(back, std::vector<unsigned char>(1024, 0x11));
  block.set(0, 1000, 24);  // the last bytes of the block are fine
  EXPECT_EQ(trace.lines().size(), 1u);  // only the usage line of alloc
}

}  // namespace
}  // namespace gputest
