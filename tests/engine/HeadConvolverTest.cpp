// The zero-delay head against an independent double-precision linear
// convolution: response lengths around the partition edges, host block
// patterns, in-place buffers, true-stereo paths and levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "ReferenceConvolution.h"
#include "irLib/HeadConvolver.h"

namespace {

using reference::maxRelativeError;

constexpr double kRelativeTolerance = 2e-6;

// The levels and the wet scale one run of the head gets.
struct HeadMix {
  IRLib::MixLevels mix;
  float wetScale;
};

std::vector<double> toDouble(const std::vector<float>& samples) { return {samples.begin(), samples.end()}; }

// Runs both channels through `head` in blocks drawn from `plan`, in place
// when asked.
std::vector<std::vector<float>> runHead(IRLib::HeadConvolver& head, const std::vector<std::vector<float>>& input,
                                        const enginetest::BlockPlan& plan, bool inPlace,
                                        const HeadMix& levels) {
  const std::size_t frames = input[0].size();
  std::vector<std::vector<float>> output(2, std::vector<float>(frames, 0.0f));
  std::vector<std::vector<float>> work = input;
  std::size_t done = 0;
  for (std::size_t call = 0; done < frames; ++call) {
    const std::size_t count = std::min<std::size_t>(plan(call), frames - done);
    const float* inputs[2] = {work[0].data() + done, work[1].data() + done};
    float* outputs[2] = {output[0].data() + done, output[1].data() + done};
    if (inPlace) {
      outputs[0] = work[0].data() + done;
      outputs[1] = work[1].data() + done;
    }
    head.process(inputs, outputs, static_cast<std::uint32_t>(count), levels.mix, levels.wetScale);
    done += count;
  }
  return inPlace ? work : output;
}

std::vector<double> mixed(const std::vector<float>& x, const std::vector<double>& wet, const HeadMix& levels) {
  const IRLib::MixLevels& l = levels.mix;
  std::vector<double> out(x.size());
  for (std::size_t t = 0; t < x.size(); ++t)
    out[t] = l.output * (l.dry * l.input * x[t] + l.wet * levels.wetScale * l.input * wet[t]);
  return out;
}

struct LengthCase {
  const char* name;
  std::size_t responseFrames;
};

class HeadConvolverHeadLengths : public ::testing::TestWithParam<LengthCase> {};

TEST_P(HeadConvolverHeadLengths, EqualsTheLinearConvolutionWithoutDelayForEveryBlockPattern) {
  const std::size_t length = GetParam().responseFrames;
  const std::vector<float> left = enginetest::whiteNoise(length, 21);
  const std::vector<float> right = enginetest::whiteNoise(length, 22);
  IRLib::HeadConvolver head;
  ASSERT_TRUE(head.prepare({{0, 0, left}, {1, 1, right}}, 2));
  const std::size_t frames = length + 3000;
  const std::vector<std::vector<float>> input{enginetest::whiteNoise(frames, 23), enginetest::whiteNoise(frames, 24)};
  const auto expectedLeft = reference::linearConvolution(toDouble(input[0]), toDouble(left));
  const auto expectedRight = reference::linearConvolution(toDouble(input[1]), toDouble(right));
  const HeadMix wetOnly{{0.0f, 1.0f, 1.0f, 1.0f}, 1.0f};

  const struct {
    const char* name;
    enginetest::BlockPlan plan;
    bool inPlace;
  } patterns[] = {{"1", enginetest::fixedBlocks(1), false},     {"7", enginetest::fixedBlocks(7), true},
                  {"64", enginetest::fixedBlocks(64), false},   {"512", enginetest::fixedBlocks(512), true},
                  {"8192", enginetest::fixedBlocks(8192), false}, {"10000", enginetest::fixedBlocks(10000), false},
                  {"random", enginetest::randomBlocks(5, 700), true}};
  for (const auto& pattern : patterns) {
    SCOPED_TRACE(pattern.name);
    head.reset();
    const auto output = runHead(head, input, pattern.plan, pattern.inPlace, wetOnly);
    EXPECT_LE(maxRelativeError(output[0], expectedLeft), kRelativeTolerance);
    EXPECT_LE(maxRelativeError(output[1], expectedRight), kRelativeTolerance);
  }
}

INSTANTIATE_TEST_SUITE_P(Responses, HeadConvolverHeadLengths,
                         ::testing::Values(LengthCase{"OneSample", 1}, LengthCase{"OnePartitionLess", 63},
                                           LengthCase{"OnePartition", 64}, LengthCase{"OnePartitionMore", 65},
                                           LengthCase{"FirstSegmentEnd", 512}, LengthCase{"IntoSecondSegment", 513},
                                           LengthCase{"HeadLess", IRLib::headLength - 1},
                                           LengthCase{"WholeHead", IRLib::headLength}),
                         [](const ::testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

TEST(HeadConvolver, SpikeAtZeroIsHeardAtOutputSampleZero) {
  std::vector<float> response(IRLib::headLength, 0.0f);
  response[0] = 1.0f;
  IRLib::HeadConvolver head;
  ASSERT_TRUE(head.prepare({{0, 0, response}, {1, 1, response}}, 2));
  std::vector<std::vector<float>> input(2, std::vector<float>(300, 0.0f));
  input[0][0] = 1.0f;
  const auto output = runHead(head, input, enginetest::fixedBlocks(64), false, HeadMix{{0, 1, 1, 1}, 1});
  EXPECT_EQ(output[0][0], 1.0f);
  EXPECT_EQ(std::count(output[0].begin(), output[0].end(), 0.0f), 299);
  EXPECT_EQ(output[1], std::vector<float>(300, 0.0f));
}

TEST(HeadConvolver, TrueStereoPathsEachReachTheirOutput) {
  const std::size_t length = 3000;
  const std::vector<float> ll = enginetest::whiteNoise(length, 31), lr = enginetest::whiteNoise(length, 32),
                           rl = enginetest::whiteNoise(length, 33), rr = enginetest::whiteNoise(length, 34);
  IRLib::HeadConvolver head;
  ASSERT_TRUE(head.prepare({{0, 0, ll}, {0, 1, lr}, {1, 0, rl}, {1, 1, rr}}, 2));
  const std::size_t frames = 6000;
  const std::vector<std::vector<float>> input{enginetest::whiteNoise(frames, 35), enginetest::whiteNoise(frames, 36)};
  const HeadMix levels{{0.3f, 0.8f, 0.9f, 0.7f}, 0.1f};
  const auto output = runHead(head, input, enginetest::randomBlocks(9, 300), false, levels);

  auto sum = [](std::vector<double> a, const std::vector<double>& b) {
    for (std::size_t t = 0; t < a.size(); ++t) a[t] += b[t];
    return a;
  };
  const auto wetLeft = sum(reference::linearConvolution(toDouble(input[0]), toDouble(ll)),
                           reference::linearConvolution(toDouble(input[1]), toDouble(rl)));
  const auto wetRight = sum(reference::linearConvolution(toDouble(input[0]), toDouble(lr)),
                            reference::linearConvolution(toDouble(input[1]), toDouble(rr)));
  EXPECT_LE(maxRelativeError(output[0], mixed(input[0], wetLeft, levels)), kRelativeTolerance);
  EXPECT_LE(maxRelativeError(output[1], mixed(input[1], wetRight, levels)), kRelativeTolerance);
}

TEST(HeadConvolver, RefusesPathsItCannotServe) {
  IRLib::HeadConvolver head;
  EXPECT_FALSE(head.prepare({{0, 2, {1.0f}}}, 2));
  EXPECT_FALSE(head.prepare({{0, 0, std::vector<float>(IRLib::headLength + 1, 0.5f)}}, 2));
  EXPECT_TRUE(head.prepare({}, 2));
}

}  // namespace
