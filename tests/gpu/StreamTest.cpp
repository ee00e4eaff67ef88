// Stream order, the legacy default stream's ordering with every stream of
// the device, and the calls that wait for queued work.
#include <cuda_runtime.h>
#include <cufft.h>

#include <cstdint>
#include <thread>

#include "GpuTestSupport.h"
#include "gpu/Memory.h"
#include "gpu/Stream.h"
#include "irLib/kernels/KernelLaunch.h"

namespace gputest {
namespace {

using CudaLib::Memory;
using CudaLib::Stream;

constexpr unsigned kCount = 4096;
constexpr int kRepeats = 300;

class StreamTest : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    ASSERT_TRUE(IRLib::computeLaunchConfig(kCount, grid, block));
    const std::vector<float> one(kCount, 1.0f);
    ones.alloc(kCount * sizeof(float));
    ones.setFromHost(one.data(), kCount * sizeof(float));
  }
  // Queues `kRepeats` additions of 1.0 to every element of `target`.
  void queueIncrements(const Stream& stream, Memory& target) {
    for (int i = 0; i < kRepeats; ++i)
      IRLib::launchAdd(stream.handle, block, grid, target.as<float>(), ones.as<float>(), 1.0f, 1.0f);
  }
  static std::vector<float> download(const Memory& block) {
    std::vector<float> values(kCount);
    block.getToHost(values.data(), kCount * sizeof(float));
    return values;
  }
  dim3 grid, block;
  Memory ones;
};

TEST_F(StreamTest, DefaultStreamWaitsForEveryStreamAndHoldsBackLaterWork) {
  Stream first, second;
  Memory a(first.handle), b(second.handle);
  a.alloc(kCount * sizeof(float));
  b.alloc(kCount * sizeof(float));
  a.set(0);
  b.set(0);
  queueIncrements(first, a);
  queueIncrements(second, b);
  // Cleared on the default stream: only after all 300 additions of the
  // first stream, and before the one queued on the second stream next.
  a.set(0);
  IRLib::launchAdd(second.handle, block, grid, a.as<float>(), ones.as<float>(), 1.0f, 1.0f);
  EXPECT_EQ(download(b), std::vector<float>(kCount, static_cast<float>(kRepeats)));
  EXPECT_EQ(download(a), std::vector<float>(kCount, 1.0f));
}

TEST_F(StreamTest, WorkOnOneStreamRunsInOrder) {
  Stream stream;
  Memory a(stream.handle), copy(stream.handle);
  a.alloc(kCount * sizeof(float));
  copy.alloc(kCount * sizeof(float));
  a.set(0);
  queueIncrements(stream, a);
  a.copyTo(copy, 0, kCount * sizeof(float));
  IRLib::launchAmplify(stream.handle, block, grid, a.as<float>(), 0.0f);
  EXPECT_EQ(download(copy), std::vector<float>(kCount, static_cast<float>(kRepeats)));
  EXPECT_EQ(download(a), std::vector<float>(kCount, 0.0f));
}

TEST_F(StreamTest, FreeAndStreamDestroyWaitForQueuedWork) {
  Memory result;
  result.alloc(kCount * sizeof(float));
  result.set(0);
  {
    Stream stream;
    Memory scratch(stream.handle);
    scratch.alloc(kCount * sizeof(float));
    scratch.set(0);
    queueIncrements(stream, scratch);
    scratch.copyTo(result, 0, kCount * sizeof(float));
    queueIncrements(stream, scratch);
    scratch.free();  // must not pull the block from under the queued additions
  }
  EXPECT_EQ(download(result), std::vector<float>(kCount, static_cast<float>(kRepeats)));
}

TEST_F(StreamTest, TwoWorkersWithStreamsOfTheirOwnRunConcurrently) {
  auto worker = [&](float gain, bool& correct) {
    Stream stream;
    Memory data(stream.handle);
    data.alloc(kCount * sizeof(float));
    float* pinned = nullptr;
    cudaMallocHost(reinterpret_cast<void**>(&pinned), kCount * sizeof(float));
    std::vector<float> result(kCount);
    correct = pinned != nullptr;
    for (int round = 0; correct && round < 50; ++round) {
      std::fill(pinned, pinned + kCount, static_cast<float>(round));
      data.setFromHostAsync(pinned, kCount * sizeof(float));
      IRLib::launchAmplify(stream.handle, block, grid, data.as<float>(), gain);
      data.getToHost(result.data(), kCount * sizeof(float));
      correct = result == std::vector<float>(kCount, round * gain);
    }
    cudaFreeHost(pinned);
  };
  bool firstCorrect = false, secondCorrect = false;
  std::thread first(worker, 2.0f, std::ref(firstCorrect));
  std::thread second(worker, -3.0f, std::ref(secondCorrect));
  first.join();
  second.join();
  EXPECT_TRUE(firstCorrect);
  EXPECT_TRUE(secondCorrect);
}

TEST_F(StreamTest, FailedStreamFallsBackToTheDefaultStream) {
  hostgpu::failNextCalls("cudaStreamCreate", 1, cudaErrorMemoryAllocation);
  auto stream = std::make_unique<Stream>();
  ASSERT_EQ(stream->handle, nullptr);
  Memory a(stream->handle);
  a.alloc(kCount * sizeof(float));
  a.set(0);
  queueIncrements(*stream, a);
  EXPECT_EQ(download(a), std::vector<float>(kCount, static_cast<float>(kRepeats)));
  trace.clear();
  stream.reset();  // destroying the default stream is refused and reported
  ASSERT_EQ(trace.lines().size(), 1u);
  EXPECT_EQ(split(trace.lines()[0]).scope, "CudaLib::Stream::~Stream");
}

// The engine's per-block pattern: short bursts on two streams, each followed
// by default-stream work that drains them. A worker that ended while the
// caller ran its tasks once left a later synchronisation waiting for ever.
TEST_F(StreamTest, StreamWorkersSurviveCallersThatRunTheirTasks) {
  Stream streams[2];
  Memory buffers[2] = {Memory(streams[0].handle), Memory(streams[1].handle)};
  std::vector<float> host(kCount, 1.0f);
  for (Memory& buffer : buffers) ASSERT_TRUE(buffer.alloc(3 * kCount * sizeof(float)));
  constexpr std::size_t kBytes = kCount * sizeof(float);
  for (int round = 0; round < 200000; ++round) {
    for (Memory& buffer : buffers) {
      buffer.setFromHostAsync(host.data(), kBytes);
      buffer.copyTo(buffer, kBytes, kBytes);
      buffer.set(0, 0, 64);
      buffer.copyTo(buffer, 2 * kBytes, kBytes);
    }
    for (Memory& buffer : buffers) buffer.getToHost(host.data(), kBytes);
  }
  EXPECT_EQ(host[kCount - 1], 1.0f);
}

// A destroyed stream's handle handed back to the runtime, also after new
// streams took its place: every call answers cudaErrorInvalidResourceHandle
// (cuFFT: CUFFT_INVALID_VALUE) and the live streams are untouched. Made-up
// handles are refused the same way.
TEST_F(StreamTest, StaleAndMadeUpHandlesAreRefused) {
  Memory device;
  ASSERT_TRUE(device.alloc(kCount * sizeof(float)));
  std::vector<float> host(kCount, 2.0f);
  cufftHandle plan = -1;
  ASSERT_EQ(cufftPlan1d(&plan, 64, CUFFT_R2C, 1), CUFFT_SUCCESS);
  std::vector<cudaStream_t> stale;
  for (int round = 0; round < 50; ++round) {
    cudaStream_t made = nullptr;
    ASSERT_EQ(cudaStreamCreate(&made), cudaSuccess);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(cudaStreamDestroy(made), cudaSuccess);
    stale.push_back(made);
  }
  cudaStream_t live[3] = {};
  for (cudaStream_t& stream : live) ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
  std::vector<cudaStream_t> refused = stale;
  int local = 0;
  refused.push_back(reinterpret_cast<cudaStream_t>(&local));
  refused.push_back(reinterpret_cast<cudaStream_t>(std::uintptr_t{0xdeadbeef}));
  for (cudaStream_t handle : refused) {
    for (cudaStream_t stream : live) ASSERT_NE(handle, stream) << "a handle of before names a new stream";
    EXPECT_EQ(cudaStreamSynchronize(handle), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaMemcpyAsync(device.as<float>(), host.data(), kCount * sizeof(float), cudaMemcpyHostToDevice,
                              handle),
              cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cufftSetStream(plan, handle), CUFFT_INVALID_VALUE);
    EXPECT_EQ(cudaStreamDestroy(handle), cudaErrorInvalidResourceHandle);
  }
  for (cudaStream_t stream : live) {
    EXPECT_EQ(cudaMemcpyAsync(device.as<float>(), host.data(), kCount * sizeof(float), cudaMemcpyHostToDevice,
                              stream),
              cudaSuccess);
    EXPECT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
  }
  EXPECT_EQ(cufftDestroy(plan), CUFFT_SUCCESS);
}

}  // namespace
}  // namespace gputest
