// Clicks as a measurement. A click is a step the signal cannot make: a sine
// of amplitude A at f moves at most 2 A sin(pi f / fs) from one sample to
// the next, and a gain, delay, filter or width that moves smoothly adds
// little to that; a jump adds its whole size at once. So each case plays a
// stereo sine (the right side a quarter period later, so width has a side to
// work on), changes one control at a block boundary, and compares the
// largest sample step from the change until the sound has settled with the
// largest steady step before and after it. The judge allows 1.5 times the
// larger; a level that jumps as the engine's gains did (0.30 where the
// sine's step was 0.022) reads about 14, and the unramped rows below show
// that the measurement sees such faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ShapingReference.h"
#include "irLib/LevelRamp.h"
#include "irLib/PreDelayLine.h"
#include "irLib/StereoWidth.h"
#include "irLib/WetFilter.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::uint32_t kRate = 48000;
constexpr double kAllowedStepRatio = 1.5;
constexpr std::size_t kChangeAt = 24576;   // a block boundary for every block size here
constexpr std::size_t kSettled = 16384;    // after the change: ramps and filter transients are over
constexpr std::size_t kTotal = kChangeAt + kSettled + 8192;

// One processor under a change, whatever its kind.
struct Stage {
  std::function<void()> prepare;
  std::function<void()> change;
  std::function<void(float*, float*, std::size_t)> process;
};

using StageFactory = std::function<Stage()>;

struct ClickCase {
  const char* name;
  double frequency;
  StageFactory make;
  bool clickExpected;  // the rows that show the judge works
};

StageFactory levelStage(float before, float after) {
  return [=] {
    auto level = std::make_shared<IRLib::LevelRamp>(before);
    return Stage{[=] { level->prepare(kRate); }, [=] { level->setGain(after); },
                 [=](float* l, float* r, std::size_t n) {
                   float* channels[] = {l, r};
                   level->process(channels, 2, n);
                 }};
  };
}

StageFactory preDelayStage(double before, double after) {
  return [=] {
    auto line = std::make_shared<IRLib::PreDelayLine>();
    return Stage{[=] {
                   line->setDelay(before);
                   line->prepare(2, kRate);
                 },
                 [=] { line->setDelay(after); },
                 [=](float* l, float* r, std::size_t n) {
                   float* channels[] = {l, r};
                   line->process(channels, n);
                 }};
  };
}

// Hertz for the low and the high cut, 0 for off, before and after.
StageFactory filterStage(double lowBefore, double highBefore, double lowAfter, double highAfter) {
  return [=] {
    auto filter = std::make_shared<IRLib::WetFilter>();
    return Stage{[=] {
                   filter->setLowCut(lowBefore);
                   filter->setHighCut(highBefore);
                   filter->prepare(2, kRate);
                 },
                 [=] {
                   filter->setLowCut(lowAfter);
                   filter->setHighCut(highAfter);
                 },
                 [=](float* l, float* r, std::size_t n) {
                   float* channels[] = {l, r};
                   filter->process(channels, n);
                 }};
  };
}

StageFactory widthStage(double before, double after) {
  return [=] {
    auto width = std::make_shared<IRLib::StereoWidth>();
    return Stage{[=] {
                   width->setWidth(before);
                   width->prepare(kRate);
                 },
                 [=] { width->setWidth(after); }, [=](float* l, float* r, std::size_t n) { width->process(l, r, n); }};
  };
}

// What the engine's levels did: the new gain from the block's first sample.
StageFactory unrampedLevelStage(float before, float after) {
  return [=] {
    auto gain = std::make_shared<float>(before);
    return Stage{[] {}, [=] { *gain = after; },
                 [=](float* l, float* r, std::size_t n) {
                   for (std::size_t i = 0; i < n; ++i) l[i] *= *gain, r[i] *= *gain;
                 }};
  };
}

// A delay switched from one tap to the other without a crossfade.
StageFactory unrampedDelayStage(std::size_t before, std::size_t after) {
  return [=] {
    struct Taps {
      std::vector<float> left, right;
      std::size_t delay;
    };
    auto taps = std::make_shared<Taps>(Taps{{}, {}, before});
    return Stage{[] {}, [=] { taps->delay = after; },
                 [=](float* l, float* r, std::size_t n) {
                   for (std::size_t i = 0; i < n; ++i) {
                     taps->left.push_back(l[i]);
                     taps->right.push_back(r[i]);
                     const std::size_t now = taps->left.size() - 1;
                     l[i] = now >= taps->delay ? taps->left[now - taps->delay] : 0.0f;
                     r[i] = now >= taps->delay ? taps->right[now - taps->delay] : 0.0f;
                   }
                 }};
  };
}

struct Measurement {
  double steadyStep;  // the larger of before and after
  double changeStep;
  double ratio() const { return changeStep / steadyStep; }
};

Measurement measure(const ClickCase& c, std::size_t blockSize) {
  std::vector<float> left(kTotal), right(kTotal);
  for (std::size_t n = 0; n < kTotal; ++n) {
    const double phase = 2.0 * kPi * c.frequency * static_cast<double>(n) / kRate;
    left[n] = static_cast<float>(0.8 * std::sin(phase));
    right[n] = static_cast<float>(0.8 * std::sin(phase - kPi / 2.0));
  }
  Stage stage = c.make();
  stage.prepare();
  for (std::size_t at = 0; at < kTotal; at += blockSize) {
    if (at == kChangeAt) stage.change();
    const std::size_t n = std::min(blockSize, kTotal - at);
    stage.process(left.data() + at, right.data() + at, n);
  }
  // From a point where every delay line is full, before; once settled, after.
  const std::size_t beforeFrom = kChangeAt / 2;
  const std::size_t afterFrom = kChangeAt + kSettled;
  Measurement m{};
  for (const std::vector<float>* side : {&left, &right}) {
    m.steadyStep = std::max({m.steadyStep, shapingref::largestStep(*side, beforeFrom, kChangeAt),
                             shapingref::largestStep(*side, afterFrom, kTotal)});
    m.changeStep = std::max(m.changeStep, shapingref::largestStep(*side, kChangeAt, afterFrom));
  }
  return m;
}

// Test names in listings: the case, not its bytes.
void PrintTo(const ClickCase& c, std::ostream* out) { *out << c.name; }

class Click : public ::testing::TestWithParam<ClickCase> {};

TEST_P(Click, NoStepBeyondWhatTheSineExplainsInAnyBlockSize) {
  const ClickCase& c = GetParam();
  for (std::size_t blockSize : {std::size_t{1}, std::size_t{64}, std::size_t{512}, std::size_t{4096}}) {
    const Measurement m = measure(c, blockSize);
    ASSERT_GT(m.steadyStep, 0.0);
    if (c.clickExpected) {
      EXPECT_GT(m.ratio(), 2.0 * kAllowedStepRatio) << "blocks of " << blockSize;
    } else {
      EXPECT_LE(m.ratio(), kAllowedStepRatio)
          << "blocks of " << blockSize << ": step " << m.changeStep << " against steady " << m.steadyStep;
    }
    RecordProperty("ratio_blocks_" + std::to_string(blockSize), std::to_string(m.ratio()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Click,
    ::testing::Values(
        ClickCase{"levelUpFromSilence", 220.0, levelStage(0.0f, 1.0f), false},
        ClickCase{"levelDownToSilence", 220.0, levelStage(1.0f, 0.0f), false},
        ClickCase{"levelUp20dB", 220.0, levelStage(0.1f, 1.0f), false},
        ClickCase{"preDelayOn", 220.0, preDelayStage(0.0, 0.02), false},
        ClickCase{"preDelayToHalfAPeriod", 220.0, preDelayStage(0.0, 109.0 / kRate), false},
        ClickCase{"preDelayLonger", 220.0, preDelayStage(0.02, 0.5), false},
        ClickCase{"preDelayOff", 220.0, preDelayStage(0.12, 0.0), false},
        ClickCase{"lowCutOn", 220.0, filterStage(0.0, 0.0, 1000.0, 0.0), false},
        ClickCase{"lowCutSweptUp", 220.0, filterStage(20.0, 0.0, 1000.0, 0.0), false},
        ClickCase{"lowCutOff", 220.0, filterStage(1000.0, 0.0, 0.0, 0.0), false},
        ClickCase{"highCutOn", 3000.0, filterStage(0.0, 0.0, 0.0, 1000.0), false},
        ClickCase{"highCutSweptDown", 3000.0, filterStage(0.0, 20000.0, 0.0, 1000.0), false},
        ClickCase{"highCutOff", 3000.0, filterStage(0.0, 1000.0, 0.0, 0.0), false},
        ClickCase{"bothCutsAtOnce", 440.0, filterStage(0.0, 0.0, 400.0, 500.0), false},
        ClickCase{"widthToMono", 220.0, widthStage(1.0, 0.0), false},
        ClickCase{"widthMonoToWidest", 220.0, widthStage(0.0, 2.0), false},
        ClickCase{"widthBackToAsIs", 220.0, widthStage(2.0, 1.0), false},
        ClickCase{"unrampedLevelJump", 220.0, unrampedLevelStage(0.1f, 1.0f), true},
        ClickCase{"unrampedDelaySwitch", 220.0, unrampedDelayStage(0, 109), true}),
    [](const ::testing::TestParamInfo<ClickCase>& info) { return std::string(info.param.name); });

}  // namespace
