// Two engines in one process, loading and processing at the same time; run
// under ThreadSanitizer (-DQUILLMERE_SANITIZE=thread) this shows that they
// share no unguarded state (timer, device record, trace).
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "EngineTestSupport.h"
#include "gpu/Memory.h"
#include "irLib/ConvolverThread.h"
#include "irLib/DeferredRelease.h"

namespace {

using enginetest::StereoSignal;

// Engines of the same index end their blocks at the same places, so that
// their outputs compare sample for sample.
StereoSignal renderWithReloads(std::uint32_t engineIndex, const std::string& responsePath, const StereoSignal& input) {
  IRLib::CConvolverThread engine(engineIndex);
  EXPECT_TRUE(engine.start());
  StereoSignal last;
  for (int round = 0; round < 3; ++round) {
    EXPECT_TRUE(engine.requestLoad(responsePath, 0));
    engine.postParameter(IRLib::kWetVol, 0.5f);
    last = enginetest::runThrough(engine, input, enginetest::randomBlocks(round + 1, 3000));
  }
  EXPECT_EQ(engine.blockSize.load(), 4096u);
  engine.blockMicros.load();
  return last;
}

TEST(TwoEngines, LoadAndProcessAtOnceWithoutDisturbingEachOther) {
  enginetest::TempFolder folder;
  const std::string first = folder.file("first.wav");
  const std::string second = folder.file("second.wav");
  enginetest::writeStereoWav(first, {enginetest::decayingNoise(9000, 1), enginetest::decayingNoise(9000, 2)});
  enginetest::writeStereoWav(second, {enginetest::decayingNoise(30000, 3), enginetest::decayingNoise(30000, 4)});
  const StereoSignal input{enginetest::whiteNoise(40000, 5), enginetest::whiteNoise(40000, 6)};

  const StereoSignal aloneFirst = renderWithReloads(0, first, input);
  const StereoSignal aloneSecond = renderWithReloads(1, second, input);
  auto together = std::async(std::launch::async, [&] { return renderWithReloads(0, first, input); });
  const StereoSignal togetherSecond = renderWithReloads(1, second, input);
  const StereoSignal togetherFirst = together.get();
  EXPECT_EQ(togetherFirst.left, aloneFirst.left);
  EXPECT_EQ(togetherFirst.right, aloneFirst.right);
  EXPECT_EQ(togetherSecond.left, aloneSecond.left);
  EXPECT_EQ(togetherSecond.right, aloneSecond.right);
}

// What a fresh engine that has loaded one response renders from `input`.
StereoSignal renderLoaded(IRLib::CConvolverThread& engine, const StereoSignal& input) {
  engine.postParameter(IRLib::kWetVol, 0.5f);
  return enginetest::runThrough(engine, input, enginetest::randomBlocks(7, 3000));
}

StereoSignal renderAlone(const std::string& responsePath, const StereoSignal& input) {
  IRLib::CConvolverThread engine(0);
  EXPECT_TRUE(engine.start());
  EXPECT_TRUE(engine.requestLoad(responsePath, 0));
  return renderLoaded(engine, input);
}

// Engines that load the same response hold it once; each plays it on
// after the one that loaded it first is gone, and a response that differs
// in one sample is not taken for it.
TEST(TwoEngines, OneResponseInSeveralIsHeldOnceAndPlaysOnInEachAlone) {
  enginetest::TempFolder folder;
  const std::string same = folder.file("same.wav");
  const std::string nearly = folder.file("nearly.wav");
  // Long enough for long partitions, whose spectra are shared too.
  const std::vector<float> left = enginetest::decayingNoise(300000, 7);
  const std::vector<float> right = enginetest::decayingNoise(300000, 8);
  std::vector<float> nearlyRight = right;
  nearlyRight[200000] += 0.25f;
  enginetest::writeStereoWav(same, {left, right});
  enginetest::writeStereoWav(nearly, {left, nearlyRight});
  const StereoSignal input{enginetest::whiteNoise(400000, 9), enginetest::whiteNoise(400000, 10)};

  const StereoSignal alone = renderAlone(same, input);
  const StereoSignal aloneNearly = renderAlone(nearly, input);
  ASSERT_NE(alone.right, aloneNearly.right);

  auto first = std::make_unique<IRLib::CConvolverThread>(0);
  IRLib::CConvolverThread second(0);
  IRLib::CConvolverThread third(0);
  ASSERT_TRUE(first->start() && second.start() && third.start());
  // The engines of the renders above hand their memory to the release thread.
  IRLib::DeferredRelease::shared().waitUntilIdle();
  const std::size_t atStart = CudaLib::totalMemoryUsage.load();
  ASSERT_TRUE(first->requestLoad(same, 0));
  const std::size_t afterFirst = CudaLib::totalMemoryUsage.load();
  ASSERT_TRUE(second.requestLoad(same, 0));
  EXPECT_LT(CudaLib::totalMemoryUsage.load() - afterFirst, afterFirst - atStart)
      << "the second engine made the spectra again";
  ASSERT_TRUE(third.requestLoad(nearly, 0));
  first.reset();
  const StereoSignal secondHeard = renderLoaded(second, input);
  const StereoSignal thirdHeard = renderLoaded(third, input);
  EXPECT_EQ(secondHeard.left, alone.left);
  EXPECT_EQ(secondHeard.right, alone.right);
  EXPECT_EQ(thirdHeard.left, aloneNearly.left);
  EXPECT_EQ(thirdHeard.right, aloneNearly.right);
}

}  // namespace
