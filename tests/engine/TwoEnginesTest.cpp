// Two engines in one process, loading and processing at the same time; run
// under ThreadSanitizer (-DQUILLMERE_SANITIZE=thread) this shows that they
// share no unguarded state (timer, device record, trace).
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "EngineTestSupport.h"
#include "irLib/ConvolverThread.h"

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

}  // namespace
