// The engine's paths: two impulse responses (left to left, right to right)
// or four (true stereo), each output channel against an independent
// double-precision sum of its paths' linear convolutions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "HostGpuControl.h"
#include "ReferenceConvolution.h"
#include "irLib/EngineConstants.h"
#include "irLib/MultichannelConvolver.h"

namespace {

using enginetest::StereoSignal;

constexpr std::size_t kBlock = IRLib::partitionLength;
constexpr double kRelativeTolerance = 2e-6;

enum Channel { kLeft = 0, kRight = 1 };

// One path: the impulse response from input `source` to output `target`.
struct PathSignal {
  Channel source;
  Channel target;
  std::vector<float> response;
};

class TrueStereoEnginePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int channel = 0; channel < 2; ++channel) {
      inputRings.push_back(std::make_unique<IRLib::SampleRing>(2 * kBlock));
      outputRings.push_back(std::make_unique<IRLib::SampleRing>(2 * kBlock));
    }
  }
  void TearDown() override { hostgpu::reset(); }

  void setLevels(const reference::Levels& levels) {
    engine.setDryGain(static_cast<float>(levels.dry));
    engine.setWetGain(static_cast<float>(levels.wet));
    engine.setInputGain(static_cast<float>(levels.input));
    engine.setOutputGain(static_cast<float>(levels.output));
  }

  // Whole engine blocks through the multichannel convolver, which adds no
  // delay of its own (the worker's priming does).
  StereoSignal run(const StereoSignal& input) {
    StereoSignal output{std::vector<float>(input.frames()), std::vector<float>(input.frames())};
    for (std::size_t start = 0; start + kBlock <= input.frames(); start += kBlock) {
      EXPECT_TRUE(inputRings[kLeft]->write(input.left.data() + start, kBlock));
      EXPECT_TRUE(inputRings[kRight]->write(input.right.data() + start, kBlock));
      engine.readInput(inputRings);
      engine.compute();
      engine.writeOutput(outputRings);
      EXPECT_TRUE(outputRings[kLeft]->read(output.left.data() + start, kBlock));
      EXPECT_TRUE(outputRings[kRight]->read(output.right.data() + start, kBlock));
    }
    return output;
  }

  // out = output x (dry x input x own input + 0.1 x wet x the sum of the
  // paths into it of h * (input x source)).
  static std::vector<double> expected(Channel target, const StereoSignal& input, const std::vector<PathSignal>& paths,
                                      const reference::Levels& levels) {
    auto scaled = [&](Channel channel) {
      const std::vector<float>& samples = channel == kLeft ? input.left : input.right;
      std::vector<double> x(samples.size());
      for (std::size_t t = 0; t < x.size(); ++t) x[t] = levels.input * samples[t];
      return x;
    };
    const std::vector<double> own = scaled(target);
    std::vector<double> wet(own.size(), 0.0);
    for (const PathSignal& path : paths) {
      if (path.target != target) continue;
      const std::vector<double> h(path.response.begin(), path.response.end());
      const std::vector<double> convolved = reference::linearConvolution(scaled(path.source), h);
      for (std::size_t t = 0; t < wet.size(); ++t) wet[t] += convolved[t];
    }
    std::vector<double> out(own.size());
    for (std::size_t t = 0; t < out.size(); ++t) {
      out[t] = levels.output * (levels.dry * own[t] + 0.1 * levels.wet * wet[t]);
    }
    return out;
  }

  static double relativeError(const std::vector<float>& actual, const std::vector<double>& wanted) {
    double peak = 0.0;
    double error = 0.0;
    for (std::size_t t = 0; t < wanted.size(); ++t) {
      peak = std::max(peak, std::abs(wanted[t]));
      error = std::max(error, std::abs(actual[t] - wanted[t]));
    }
    return peak > 0.0 ? error / peak : error;
  }

  IRLib::MultichannelConvolver engine;
  std::vector<std::unique_ptr<IRLib::SampleRing>> inputRings;
  std::vector<std::unique_ptr<IRLib::SampleRing>> outputRings;
};

// The loader's order of the four paths: LL, LR, RL, RR.
std::vector<PathSignal> trueStereo(std::size_t frames, std::size_t shorterFrames) {
  return {{kLeft, kLeft, enginetest::decayingNoise(frames, 61)},
          {kLeft, kRight, enginetest::decayingNoise(shorterFrames, 62)},
          {kRight, kLeft, enginetest::decayingNoise(frames, 63)},
          {kRight, kRight, enginetest::decayingNoise(shorterFrames, 64)}};
}

std::vector<std::vector<float>> responsesOf(const std::vector<PathSignal>& paths) {
  std::vector<std::vector<float>> responses;
  for (const PathSignal& path : paths) responses.push_back(path.response);
  return responses;
}

struct InputCase {
  const char* name;
  bool left;
  bool right;
  reference::Levels levels;
};

class TrueStereo : public TrueStereoEnginePaths, public ::testing::WithParamInterface<InputCase> {};

TEST_P(TrueStereo, EachOutputIsTheSumOfItsTwoPaths) {
  const std::vector<PathSignal> paths = trueStereo(10000, 5000);
  setLevels(GetParam().levels);
  ASSERT_TRUE(engine.setImpulseResponses(responsesOf(paths)));
  ASSERT_EQ(engine.channelCount(), 2u);
  const std::size_t frames = 8 * kBlock;
  StereoSignal input{enginetest::whiteNoise(frames, 65), enginetest::whiteNoise(frames, 66)};
  if (!GetParam().left) std::fill(input.left.begin(), input.left.end(), 0.0f);
  if (!GetParam().right) std::fill(input.right.begin(), input.right.end(), 0.0f);

  const StereoSignal output = run(input);
  EXPECT_LE(relativeError(output.left, expected(kLeft, input, paths, GetParam().levels)), kRelativeTolerance);
  EXPECT_LE(relativeError(output.right, expected(kRight, input, paths, GetParam().levels)), kRelativeTolerance);
}

// A left-only input gives LL on the left and LR on the right; a right-only
// one RL and RR; each path is heard where it belongs and nowhere else.
INSTANTIATE_TEST_SUITE_P(
    Inputs, TrueStereo,
    ::testing::Values(InputCase{"LeftOnlyWet", true, false, {0.0, 1.0, 1.0, 1.0}},
                      InputCase{"RightOnlyWet", false, true, {0.0, 1.0, 1.0, 1.0}},
                      InputCase{"BothWet", true, true, {0.0, 1.0, 1.0, 1.0}},
                      InputCase{"BothMixed", true, true, {0.7, 0.5, 0.8, 0.9}}),
    [](const ::testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

// Long responses take long partitions after the short ones, whichever
// block the long partitions start at; a path shorter than the short
// partitions still gets its (silent) long partitions, and the crossed paths
// read the other channel's long ring.
TEST_F(TrueStereoEnginePaths, LongAndShortPathsMixShortAndLongPartitions) {
  const std::vector<PathSignal> paths = trueStereo(150000, 20000);
  const reference::Levels levels{0.7, 0.5, 0.8, 0.9};
  setLevels(levels);
  const std::size_t frames = 64 * kBlock;
  const StereoSignal input{enginetest::whiteNoise(frames, 67), enginetest::whiteNoise(frames, 68)};
  const std::vector<double> wanted[2] = {expected(kLeft, input, paths, levels),
                                         expected(kRight, input, paths, levels)};
  for (std::uint32_t phase : {0u, 5u, 7u}) {
    SCOPED_TRACE("long partitions from block " + std::to_string(phase));
    engine.setLongPartitionPhase(phase);
    ASSERT_TRUE(engine.setImpulseResponses(responsesOf(paths)));
    const StereoSignal output = run(input);
    EXPECT_LE(relativeError(output.left, wanted[kLeft]), kRelativeTolerance);
    EXPECT_LE(relativeError(output.right, wanted[kRight]), kRelativeTolerance);
  }
}

TEST_F(TrueStereoEnginePaths, LeftOnlyInputLeavesTheRightOutputToTheLeftToRightPath) {
  // With LR silent, a left-only input leaves the right output silent:
  // nothing of LL or of the right channel's paths leaks across.
  std::vector<PathSignal> paths = trueStereo(6000, 6000);
  std::fill(paths[1].response.begin(), paths[1].response.end(), 0.0f);
  setLevels({0.0, 1.0, 1.0, 1.0});
  ASSERT_TRUE(engine.setImpulseResponses(responsesOf(paths)));
  StereoSignal input{enginetest::whiteNoise(6 * kBlock, 67), std::vector<float>(6 * kBlock, 0.0f)};
  const StereoSignal output = run(input);
  EXPECT_EQ(output.right, std::vector<float>(input.frames(), 0.0f));
  EXPECT_GT(*std::max_element(output.left.begin(), output.left.end()), 0.05f);
}

TEST_F(TrueStereoEnginePaths, TwoResponsesConvolveEachChannelWithItsOwn) {
  const std::vector<PathSignal> paths{{kLeft, kLeft, enginetest::decayingNoise(9000, 71)},
                                      {kRight, kRight, enginetest::decayingNoise(3000, 72)}};
  const reference::Levels levels{0.5, 1.0, 1.0, 1.0};
  setLevels(levels);
  ASSERT_TRUE(engine.setImpulseResponses(responsesOf(paths)));
  const StereoSignal input{enginetest::whiteNoise(6 * kBlock, 73), enginetest::whiteNoise(6 * kBlock, 74)};
  const StereoSignal output = run(input);
  EXPECT_LE(relativeError(output.left, expected(kLeft, input, paths, levels)), kRelativeTolerance);
  EXPECT_LE(relativeError(output.right, expected(kRight, input, paths, levels)), kRelativeTolerance);
}

struct DeviceCase {
  const char* name;
  int maxThreads;
  bool loads;
};

class TrueStereoDeviceLimits : public TrueStereoEnginePaths, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(TrueStereoDeviceLimits, SizeTheLaunchesOrRefuseTheLoad) {
  cudaDeviceProp device = hostgpu::defaultDeviceProperties();
  device.maxThreadsPerBlock = GetParam().maxThreads;
  device.maxThreadsDim[0] = GetParam().maxThreads;
  hostgpu::setDevices({device});
  const std::vector<PathSignal> paths = trueStereo(5000, 5000);
  const reference::Levels levels{0.5, 1.0, 1.0, 1.0};
  setLevels(levels);
  ASSERT_EQ(engine.setImpulseResponses(responsesOf(paths)), GetParam().loads);
  if (!GetParam().loads) {
    EXPECT_EQ(engine.channelCount(), 0u);
    return;
  }
  const StereoSignal input{enginetest::whiteNoise(4 * kBlock, 75), enginetest::whiteNoise(4 * kBlock, 76)};
  const StereoSignal output = run(input);
  EXPECT_LE(relativeError(output.left, expected(kLeft, input, paths, levels)), kRelativeTolerance);
  EXPECT_LE(relativeError(output.right, expected(kRight, input, paths, levels)), kRelativeTolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, TrueStereoDeviceLimits,
    ::testing::Values(DeviceCase{"Narrow", 64, true}, DeviceCase{"NotAPowerOfTwo", 768, true},
                      DeviceCase{"ClaimsMoreThanAnyGpu", 8192, true}, DeviceCase{"NoUsableLimit", 0, false}),
    [](const ::testing::TestParamInfo<DeviceCase>& info) { return std::string(info.param.name); });

struct RefusedCase {
  const char* name;
  std::vector<std::vector<float>> paths;
};

class TrueStereoRefusedPaths : public TrueStereoEnginePaths, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(TrueStereoRefusedPaths, LoadNothing) {
  ASSERT_TRUE(engine.setImpulseResponses({{1.0f}, {1.0f}}));
  EXPECT_FALSE(engine.setImpulseResponses(GetParam().paths));
  EXPECT_EQ(engine.channelCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, TrueStereoRefusedPaths,
    ::testing::Values(RefusedCase{"None", {}}, RefusedCase{"One", {{1.0f}}},
                      RefusedCase{"Three", {{1.0f}, {1.0f}, {1.0f}}},
                      RefusedCase{"Five", {{1.0f}, {1.0f}, {1.0f}, {1.0f}, {1.0f}}},
                      RefusedCase{"AnEmptyPath", {{1.0f}, {}}},
                      RefusedCase{"AnEmptyCrossPath", {{1.0f}, {1.0f}, {}, {1.0f}}},
                      RefusedCase{"OverflowingSpectra", {{1.0f}, std::vector<float>(4096, 1e35f)}}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

}  // namespace
