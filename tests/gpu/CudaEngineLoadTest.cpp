// Loading, replacing and unloading impulse responses on a real device: a
// reload gives the first output again, a replaced response gives its device
// memory back, and an engine destroyed after its loads returns everything.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "EngineTestSupport.h"
#include "gpu/Memory.h"
#include "irLib/ConvolverThread.h"
#include "irLib/DeferredRelease.h"

namespace {

using enginetest::StereoSignal;

constexpr std::size_t kInputFrames = 30000;

class CudaEngineLoadCudaLoad : public ::testing::Test {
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

TEST_F(CudaEngineLoadCudaLoad, ReloadingTheFirstResponseGivesItsOutputAgain) {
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

TEST_F(CudaEngineLoadCudaLoad, EnginesGiveBackTheirDeviceMemory) {
  const std::string big = response("big.wav", 480000, 5);
  const std::string small = response("small.wav", 5000, 6);
  const std::size_t before = CudaLib::totalMemoryUsage.load();
  for (int round = 0; round < 3; ++round) {
    IRLib::CConvolverThread engine;
    ASSERT_TRUE(engine.start());
    ASSERT_TRUE(engine.requestLoad(big, 0));
    const std::size_t loadedBig = CudaLib::totalMemoryUsage.load();
    ASSERT_GT(loadedBig, before);
    // A smaller response in place of the big one holds less, not both.
    ASSERT_TRUE(engine.requestLoad(small, 0));
    EXPECT_LT(CudaLib::totalMemoryUsage.load(), loadedBig);
  }
  // A destroyed engine's response is freed on the releasing thread.
  IRLib::DeferredRelease::shared().waitUntilIdle();
  EXPECT_EQ(CudaLib::totalMemoryUsage.load(), before);
}

}  // namespace
