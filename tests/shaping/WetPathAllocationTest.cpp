// The wet path on the audio thread allocates nothing: every processor
// prepared once (the pre-delay for the highest rate first, then a lower
// one), then blocks of every size with every control moving at every block,
// under the global allocator's count.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AllocationHooks.h"
#include "irLib/LevelRamp.h"
#include "irLib/PreDelayLine.h"
#include "irLib/ShapingControls.h"
#include "irLib/StereoWidth.h"
#include "irLib/WetFilter.h"

namespace {

TEST(WetPathAllocation, ProcessingAndEveryChangeAllocateNothing) {
  IRLib::PreDelayLine preDelay;
  IRLib::WetFilter filter;
  IRLib::StereoWidth width;
  IRLib::LevelRamp level;
  preDelay.prepare(2, 192000);
  preDelay.prepare(2, 44100);
  filter.prepare(2, 44100);
  width.prepare(44100);
  level.prepare(44100);
  std::vector<float> left(4096, 0.25f), right(4096, -0.25f);
  float* channels[] = {left.data(), right.data()};

  testsupport::takeCountedAllocations();
  testsupport::countThisThreadsAllocations(true);
  std::size_t block = 0;
  for (std::size_t frames : {1, 7, 64, 512, 4096, 300, 1}) {
    for (int repeat = 0; repeat < 40; ++repeat, ++block) {
      const double value = 0.5 + 0.5 * std::sin(static_cast<double>(block));
      preDelay.setDelay(IRLib::preDelaySeconds(value));
      filter.setLowCut(IRLib::lowCutHertz(value));
      filter.setHighCut(IRLib::highCutHertz(1.0 - value));
      width.setWidth(IRLib::widthRatio(value));
      level.setGain(static_cast<float>(value));
      preDelay.process(channels, frames);
      filter.process(channels, frames);
      width.process(left.data(), right.data(), frames);
      level.process(channels, 2, frames);
    }
  }
  testsupport::countThisThreadsAllocations(false);
  EXPECT_EQ(testsupport::takeCountedAllocations(), 0u);
}

TEST(WetPathAllocation, DisplayTextsFitTheStringsOwnBuffer) {
  // The editor asks for them at every redraw.
  testsupport::takeCountedAllocations();
  testsupport::countThisThreadsAllocations(true);
  std::size_t characters = 0;
  for (int i = 0; i <= 100; ++i) {
    const double v = i / 100.0;
    characters += IRLib::preDelayText(v).size() + IRLib::lowCutText(v).size() + IRLib::highCutText(v).size() +
                  IRLib::stretchText(v).size() + IRLib::widthText(v).size() + IRLib::lengthText(v, 60.0).size() +
                  IRLib::responseTimeText(v, 60.0).size();
  }
  testsupport::countThisThreadsAllocations(false);
  EXPECT_GT(characters, 0u);
  EXPECT_EQ(testsupport::takeCountedAllocations(), 0u);
}

}  // namespace
