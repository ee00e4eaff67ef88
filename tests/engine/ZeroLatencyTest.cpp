// The zero-latency form of a load: the head convolved in the callback and
// the tail on the device add up to the linear convolution with the whole
// response, without delay, whatever the host's blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "ReferenceConvolution.h"
#include "irLib/ConvolverThread.h"
#include "irLib/EngineConstants.h"
#include "irLib/HeadConvolver.h"
#include "irLib/RateConversion.h"

namespace {

using reference::maxRelativeError;

using enginetest::StereoSignal;

constexpr double kRelativeTolerance = 2e-6;
constexpr std::size_t kRate = 48000;

// output x (dry x input x u + 0.1 x wet x (h * input x u)), no delay.
std::vector<double> expectedOutput(const std::vector<float>& u, const std::vector<float>& h,
                                   const reference::Levels& levels) {
  std::vector<double> x(u.size());
  for (std::size_t t = 0; t < u.size(); ++t) x[t] = levels.input * u[t];
  const std::vector<double> wet = reference::linearConvolution(x, std::vector<double>(h.begin(), h.end()));
  std::vector<double> out(u.size());
  for (std::size_t t = 0; t < u.size(); ++t)
    out[t] = levels.output * (levels.dry * x[t] + IRLib::wetScale * levels.wet * wet[t]);
  return out;
}

class ZeroLatency : public ::testing::Test {
 protected:
  std::string writeResponse(const StereoSignal& response) {
    const std::string path = folder.file("response.wav");
    enginetest::writeStereoWav(path, response);
    return path;
  }

  static void postLevels(IRLib::CConvolverThread& engine, const reference::Levels& levels) {
    engine.postParameter(IRLib::kDryVol, static_cast<float>(levels.dry));
    engine.postParameter(IRLib::kWetVol, static_cast<float>(levels.wet));
    engine.postParameter(IRLib::kInVol, static_cast<float>(levels.input));
    engine.postParameter(IRLib::kOutVol, static_cast<float>(levels.output));
  }

  void expectLinearConvolution(std::size_t responseFrames, std::size_t inputFrames,
                               const std::vector<std::pair<const char*, enginetest::BlockPlan>>& plans) {
    const StereoSignal response{enginetest::decayingNoise(responseFrames, 41),
                                enginetest::decayingNoise(responseFrames, 42)};
    const std::string path = writeResponse(response);
    const StereoSignal input{enginetest::whiteNoise(inputFrames, 43), enginetest::whiteNoise(inputFrames, 44)};
    const reference::Levels levels{0.4, 0.9, 0.8, 0.7};
    const auto expectedLeft = expectedOutput(input.left, response.left, levels);
    const auto expectedRight = expectedOutput(input.right, response.right, levels);
    for (const auto& plan : plans) {
      SCOPED_TRACE(plan.first);
      IRLib::CConvolverThread engine;
      ASSERT_TRUE(engine.start());
      postLevels(engine, levels);
      ASSERT_TRUE(engine.requestLoad(path, 0, IRLib::LatencyMode::zero));
      const StereoSignal output = enginetest::runThrough(engine, input, plan.second);
      EXPECT_LE(maxRelativeError(output.left, expectedLeft), kRelativeTolerance);
      EXPECT_LE(maxRelativeError(output.right, expectedRight), kRelativeTolerance);
    }
  }

  enginetest::TempFolder folder;
};

TEST_F(ZeroLatency, ResponsesAroundTheHeadsEndGiveTheLinearConvolutionForEveryBlockPattern) {
  const std::vector<std::pair<const char*, enginetest::BlockPlan>> plans{
      {"1", enginetest::fixedBlocks(1)},       {"7", enginetest::fixedBlocks(7)},
      {"64", enginetest::fixedBlocks(64)},     {"512", enginetest::fixedBlocks(512)},
      {"8192", enginetest::fixedBlocks(8192)}, {"10000", enginetest::fixedBlocks(10000)},
      {"random", enginetest::randomBlocks(17, 3000)}};
  for (const std::size_t frames : {std::size_t{1}, IRLib::headLength - 1, IRLib::headLength, IRLib::headLength + 1}) {
    SCOPED_TRACE(frames);
    expectLinearConvolution(frames, frames + 3 * IRLib::partitionLength, plans);
  }
}

TEST_F(ZeroLatency, LongResponsesGiveTheLinearConvolution) {
  expectLinearConvolution(10 * kRate, 10 * kRate + 2 * IRLib::partitionLength,
                          {{"64", enginetest::fixedBlocks(64)}, {"random", enginetest::randomBlocks(3, 1200)}});
  expectLinearConvolution(60 * kRate, 60 * kRate + 2 * IRLib::partitionLength,
                          {{"random", enginetest::randomBlocks(4, 1200)}});
}

TEST_F(ZeroLatency, DirectSoundOfASpikeAtZeroIsOutputSampleZero) {
  StereoSignal response{std::vector<float>(20000, 0.0f), std::vector<float>(20000, 0.0f)};
  response.left[0] = 1.0f;
  response.right[0] = 1.0f;
  const std::string path = writeResponse(response);
  StereoSignal input{std::vector<float>(30000, 0.0f), std::vector<float>(30000, 0.0f)};
  input.left[0] = 1.0f;

  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  engine.postParameter(IRLib::kDryVol, 0.0f);
  ASSERT_TRUE(engine.requestLoad(path, 0, IRLib::LatencyMode::zero));
  const StereoSignal output = enginetest::runThrough(engine, input, enginetest::fixedBlocks(64));
  EXPECT_FLOAT_EQ(output.left[0], IRLib::wetScale);
  EXPECT_EQ(std::count(output.left.begin() + 1, output.left.end(), 0.0f), 29999);
  EXPECT_EQ(output.right, std::vector<float>(30000, 0.0f));
}

TEST_F(ZeroLatency, SwitchingBackToTheEngineLatencyRestoresTheDelayedDrySignal) {
  const StereoSignal response{enginetest::decayingNoise(12000, 5), enginetest::decayingNoise(12000, 6)};
  const std::string path = writeResponse(response);
  const StereoSignal input{enginetest::whiteNoise(40000, 7), enginetest::whiteNoise(40000, 8)};
  const reference::Levels levels{0.5, 0.6, 1.0, 1.0};

  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  postLevels(engine, levels);
  ASSERT_TRUE(engine.requestLoad(path, 0, IRLib::LatencyMode::zero));
  ASSERT_TRUE(engine.requestLoad(path, 0, IRLib::LatencyMode::engineBlocks));
  const StereoSignal output = enginetest::runThrough(engine, input, enginetest::fixedBlocks(512));
  const auto expected = reference::engineOutput(input.left, response.left, levels, IRLib::kInitialDelay);
  EXPECT_LE(maxRelativeError(output.left, expected), kRelativeTolerance);
}

}  // namespace

namespace {

TEST_F(ZeroLatency, TrueStereoCrossPathsReachBothOutputsInHeadAndTail) {
  const std::size_t length = IRLib::headLength + 5000;
  const std::vector<std::vector<float>> paths{enginetest::decayingNoise(length, 61), enginetest::decayingNoise(length, 62),
                                              enginetest::decayingNoise(length, 63), enginetest::decayingNoise(length, 64)};
  const std::string path = folder.file("true-stereo.wav");
  enginetest::writeFloatWav(path, paths);
  const StereoSignal input{enginetest::whiteNoise(30000, 65), enginetest::whiteNoise(30000, 66)};

  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  engine.postParameter(IRLib::kDryVol, 0.0f);
  ASSERT_TRUE(engine.requestLoad(path, 0, IRLib::LatencyMode::zero));
  const StereoSignal output = enginetest::runThrough(engine, input, enginetest::randomBlocks(8, 900));

  // out L = in L * LL + in R * RL; out R = in L * LR + in R * RR.
  const reference::Levels wetOnly{0.0, 1.0, 1.0, 1.0};
  auto sum = [](std::vector<double> a, const std::vector<double>& b) {
    for (std::size_t t = 0; t < a.size(); ++t) a[t] += b[t];
    return a;
  };
  const auto left = sum(expectedOutput(input.left, paths[0], wetOnly), expectedOutput(input.right, paths[2], wetOnly));
  const auto right = sum(expectedOutput(input.left, paths[1], wetOnly), expectedOutput(input.right, paths[3], wetOnly));
  EXPECT_LE(maxRelativeError(output.left, left), kRelativeTolerance);
  EXPECT_LE(maxRelativeError(output.right, right), kRelativeTolerance);
}

}  // namespace

namespace {

TEST_F(ZeroLatency, HostRateChangeConvertsHeadAndTailTogether) {
  constexpr std::uint32_t kFileRate = 44100;
  constexpr std::uint32_t kNewRate = 48000;
  const std::vector<float> response = enginetest::decayingNoise(IRLib::headLength + 3000, 71);
  const std::string path = folder.file("response.wav");
  enginetest::writeFloatWav(path, {response, response}, kFileRate);
  std::vector<float> converted;
  ASSERT_TRUE(IRLib::convertRate(response, kFileRate, kNewRate, converted));

  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  engine.setHostSampleRate(static_cast<float>(kFileRate));
  engine.postParameter(IRLib::kDryVol, 0.0f);
  ASSERT_TRUE(engine.requestLoad(path, 0, IRLib::LatencyMode::zero));

  enginetest::TraceRecorder trace;
  engine.setHostSampleRate(static_cast<float>(kNewRate));
  const StereoSignal silence{std::vector<float>(512, 0.0f), std::vector<float>(512, 0.0f)};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (trace.matching("IR converted from 44100 Hz to 48000 Hz").empty()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the response was never converted";
    enginetest::runThrough(engine, silence, enginetest::fixedBlocks(512));
  }
  StereoSignal impulse{std::vector<float>(converted.size() + 4096, 0.0f), std::vector<float>(converted.size() + 4096, 0.0f)};
  impulse.left[0] = 1.0f;
  const StereoSignal output = enginetest::runThrough(engine, impulse, enginetest::fixedBlocks(512));
  std::vector<double> expected(output.left.size(), 0.0);
  for (std::size_t t = 0; t < converted.size(); ++t) expected[t] = IRLib::wetScale * converted[t];
  EXPECT_LE(maxRelativeError(output.left, expected), kRelativeTolerance);
}

}  // namespace
