// Loading, replacing and unloading impulse responses on a real device: the
// device memory of one load must not leak into the next, and an engine
// destroyed right after a load returns everything it took.
#include <cuda_runtime.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "EngineTestSupport.h"
#include "irLib/ConvolverThread.h"

namespace {

using enginetest::StereoSignal;

constexpr std::size_t kInputFrames = 30000;

std::size_t freeDeviceBytes() {
  std::size_t free = 0, total = 0;
  return cudaMemGetInfo(&free, &total) == cudaSuccess ? free : 0;
}

class CudaLoadTest : public ::testing::Test {
 protected:
  std::string response(const std::string& name, std::size_t frames, std::uint32_t seed) {
    const std::string path = folder.file(name);
    enginetest::writeStereoWav(path, {enginetest::decayingNoise(frames, seed), enginetest::decayingNoise(frames, seed + 1)});
    return path;
  }

  StereoSignal render(IRLib::CConvolverThread& engine, const std::string& path) {
    EXPECT_TRUE(engine.requestLoad(path, 0));
    return enginetest::runThrough(engine, input, enginetest::fixedBlocks(512));
  }

  enginetest::TempFolder folder;
  const StereoSignal input{enginetest::whiteNoise(kInputFrames, 7), enginetest::whiteNoise(kInputFrames, 8)};
};

TEST_F(CudaLoadTest, ReloadingTheFirstResponseGivesItsOutputAgain) {
  const std::string shortResponse = response("short.wav", 9000, 1);
  const std::string longResponse = response("long.wav", 70000, 3);
  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  const StereoSignal first = render(engine, shortResponse);
  const StereoSignal other = render(engine, longResponse);
  const StereoSignal again = render(engine, shortResponse);
  EXPECT_NE(other.left, first.left);
  EXPECT_EQ(again.left, first.left);
  EXPECT_EQ(again.right, first.right);
}

TEST_F(CudaLoadTest, RepeatedEnginesGiveBackTheirDeviceMemory) {
  const std::string path = response("big.wav", 480000, 5);
  std::size_t before = 0;
  for (int round = 0; round < 4; ++round) {
    {
      IRLib::CConvolverThread engine;
      ASSERT_TRUE(engine.start());
      ASSERT_TRUE(engine.requestLoad(path, 0));
    }
    // The first round pays the context and cuFFT's own allocations.
    if (round == 0) before = freeDeviceBytes();
  }
  ASSERT_GT(before, 0u);
  // Other processes may use the device too; a leak of 480000 frames of
  // spectra per round would be several MiB.
  constexpr std::size_t kSlack = std::size_t(2) << 20;
  EXPECT_GE(freeDeviceBytes() + kSlack, before);
}

}  // namespace
