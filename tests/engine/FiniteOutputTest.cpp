// Responses whose convolution with a full-scale input could leave the float
// range are refused; a level of 0 removes its term, so an overflowing wet
// signal at Wet 0 leaves the dry signal exact, in both latency modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "irLib/ConvolverThread.h"
#include "irLib/EngineConstants.h"

namespace {

using enginetest::StereoSignal;

constexpr std::size_t kBlock = IRLib::partitionLength;
constexpr std::size_t kLatency = IRLib::kInitialDelay;

bool allFinite(const std::vector<float>& samples) {
  return std::all_of(samples.begin(), samples.end(), [](float sample) { return std::isfinite(sample); });
}

struct LoudCase {
  const char* name;
  std::vector<std::vector<float>> channels;
  const char* reason;  // empty: loads
};

void PrintTo(const LoudCase& sample, std::ostream* os) { *os << sample.name; }

class LoudResponses : public ::testing::TestWithParam<LoudCase> {};

// A full-scale input of the worst sign (here every sample +1 against a
// response of positive samples) meets the whole sum of the magnitudes.
TEST_P(LoudResponses, AreRefusedWhenAFullScaleInputCouldOverflow) {
  enginetest::TempFolder folder;
  const std::string path = folder.file("loud.wav");
  enginetest::writeFloatWav(path, GetParam().channels);
  const bool loads = std::string(GetParam().reason).empty();
  for (const bool zeroLatency : {false, true}) {
    SCOPED_TRACE(zeroLatency ? "zero latency" : "engine latency");
    IRLib::CConvolverThread engine;
    ASSERT_TRUE(engine.start());
    EXPECT_EQ(engine.requestLoad(path, 0, zeroLatency ? IRLib::LatencyMode::zero : IRLib::LatencyMode::engineBlocks), loads);
    EXPECT_EQ(engine.lastLoadReason(), GetParam().reason);
    if (!loads) continue;
    const StereoSignal input{std::vector<float>(6 * kBlock, 1.0f), std::vector<float>(6 * kBlock, 1.0f)};
    const StereoSignal output = enginetest::runThrough(engine, input, enginetest::fixedBlocks(512));
    EXPECT_TRUE(allFinite(output.left) && allFinite(output.right));
    EXPECT_GT(*std::max_element(output.left.begin(), output.left.end()), 1e30f) << "the wet signal is heard";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sums, LoudResponses,
    ::testing::Values(
        // 16 KB of floats: loaded, its product with the input once overflowed.
        LoudCase{"FourThousandSamplesOf1e34", {std::vector<float>(4096, 1e34f), std::vector<float>(4096, 1e34f)},
                 "samples too large (magnitudes sum to 4.1e+37, at most 1e+32)"},
        LoudCase{"JustWithinTheBound", {std::vector<float>(4096, 2.4e28f), std::vector<float>(4096, 2.4e28f)}, ""},
        LoudCase{"MonoJustAbove", {std::vector<float>(2, 5.1e31f)}, "samples too large (magnitudes sum to 1e+32, at most 1e+32)"},
        // True stereo: LL and RL both feed the left output.
        LoudCase{"TrueStereoPathsAddUp",
                 {std::vector<float>(4096, 1.5e28f), std::vector<float>(4096, 0.5f), std::vector<float>(4096, 1.5e28f),
                  std::vector<float>(4096, 0.5f)},
                 "samples too large (magnitudes sum to 1.2e+32, at most 1e+32)"}),
    [](const ::testing::TestParamInfo<LoudCase>& info) { return std::string(info.param.name); });

struct ZeroLevelCase {
  const char* name;
  bool zeroLatency;
  float out;  // Wet is 0 in every case
};

void PrintTo(const ZeroLevelCase& sample, std::ostream* os) { *os << sample.name; }

class ZeroLevels : public ::testing::TestWithParam<ZeroLevelCase> {};

// An input beyond full scale (3e38) overflows the wet signal to infinity; at
// Wet 0 the output is the dry signal exactly (it once was NaN: 0 x inf),
// and at Out 0 it is silence.
TEST_P(ZeroLevels, RemoveTheirTermsInsteadOfMultiplyingThem) {
  enginetest::TempFolder folder;
  const std::string path = folder.file("hall.wav");
  enginetest::writeStereoWav(path, StereoSignal{enginetest::decayingNoise(3 * kBlock, 1),
                                                enginetest::decayingNoise(3 * kBlock, 2)});
  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  ASSERT_TRUE(engine.requestLoad(path, 0, GetParam().zeroLatency ? IRLib::LatencyMode::zero : IRLib::LatencyMode::engineBlocks));
  engine.postParameter(IRLib::kWetVol, 0.0f);
  engine.postParameter(IRLib::kOutVol, GetParam().out);
  const StereoSignal input{std::vector<float>(8 * kBlock, 3e38f), std::vector<float>(8 * kBlock, -3e38f)};
  const StereoSignal output = enginetest::runThrough(engine, input, enginetest::fixedBlocks(512));
  const std::size_t delay = GetParam().zeroLatency ? 0 : kLatency;
  for (std::size_t t = delay; t < output.frames(); ++t) {
    ASSERT_EQ(output.left[t], 3e38f * GetParam().out) << t;
    ASSERT_EQ(output.right[t], -3e38f * GetParam().out) << t;
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, ZeroLevels,
                         ::testing::Values(ZeroLevelCase{"WetZero", false, 1.0f},
                                           ZeroLevelCase{"WetZeroWithoutLatency", true, 1.0f},
                                           ZeroLevelCase{"OutZero", false, 0.0f},
                                           ZeroLevelCase{"OutZeroWithoutLatency", true, 0.0f}),
                         [](const ::testing::TestParamInfo<ZeroLevelCase>& info) { return std::string(info.param.name); });

}  // namespace
