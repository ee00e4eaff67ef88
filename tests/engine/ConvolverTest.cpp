// IRLib::Convolver on its own: one output channel with one path or two (the
// other channel's input too, as true stereo), at every partition count from
// 1 to 70 (uniform up to 32, with long partitions past them), against an
// independent double-precision linear convolution plus the dry mix.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ConvolverTestSupport.h"
#include "EngineTestSupport.h"
#include "ReferenceConvolution.h"
#include "irLib/Convolver.h"

namespace {

using namespace convolvertest;

struct ConvolverCase {
  std::size_t partitions;  // of partitionLength samples, the last one short
  std::size_t paths;       // 1: own input only; 2: with the other channel's (true stereo)
  std::uint32_t phase;     // engine block within a long partition at the start
};

class ConvolverPaths : public ConvolverStreamTest, public ::testing::WithParamInterface<ConvolverCase> {
 protected:
  static constexpr float kDry = 0.5f, kWet = 3.0f, kInput = 0.75f, kOutput = 0.8f;

  // The worker's block step for two channels.
  void runBlock(IRLib::Convolver& left, IRLib::Convolver& right, std::uint32_t index) {
    left.queueInput(index);
    right.queueInput(index);
    if (GetParam().paths == 2) {
      ASSERT_TRUE(left.stream.synchronize());
      ASSERT_TRUE(right.stream.synchronize());
    }
    left.queueOutput(index);
    right.queueOutput(index);
    left.fetchOutput();
    right.fetchOutput();
  }

  static void setLevels(IRLib::Convolver& convolver) {
    convolver.dryGain = kDry;
    convolver.wetGain = kWet;
    convolver.inputGain = kInput;
    convolver.outputGain = kOutput;
  }

  // out = output x (dry x input x own + 0.1 x wet x the sum over the paths
  // of h * (input x source)).
  static std::vector<double> expected(const std::vector<float>& own, const std::vector<const std::vector<float>*>& sources,
                                      const std::vector<const std::vector<float>*>& responses) {
    std::vector<double> out(own.size());
    for (std::size_t t = 0; t < out.size(); ++t) out[t] = double{kOutput} * kDry * kInput * own[t];
    for (std::size_t p = 0; p < sources.size(); ++p) {
      const std::vector<double> convolved =
          reference::linearConvolution(toDouble(*sources[p], kInput), toDouble(*responses[p]));
      for (std::size_t t = 0; t < out.size(); ++t) out[t] += double{kOutput} * 0.1 * kWet * convolved[t];
    }
    return out;
  }
};

TEST_P(ConvolverPaths, OutputIsTheDryMixPlusEveryPathsLinearConvolution) {
  const ConvolverCase c = GetParam();
  const std::size_t length = c.partitions * kBlock - (c.partitions * 131) % kBlock;
  const auto seed = static_cast<std::uint32_t>(100 + 4 * c.partitions);
  const std::vector<float> ownLeft = enginetest::whiteNoise(length, seed);
  const std::vector<float> ownRight = enginetest::whiteNoise(length, seed + 1);
  const std::vector<float> crossLeft = enginetest::whiteNoise(length, seed + 2);   // right input to left
  const std::vector<float> crossRight = enginetest::whiteNoise(length, seed + 3);  // left input to right

  IRLib::Convolver left, right;
  for (IRLib::Convolver* convolver : {&left, &right}) {
    setLevels(*convolver);
    ASSERT_TRUE(convolver->prepare(c.partitions));
    ASSERT_NE(convolver->hostInputBlock(), nullptr);
    EXPECT_EQ(convolver->blockSize, kBlock);
  }
  ASSERT_TRUE(left.addPath(left, ownLeft.data(), ownLeft.size()));
  ASSERT_TRUE(right.addPath(right, ownRight.data(), ownRight.size()));
  if (c.paths == 2) {
    ASSERT_TRUE(left.addPath(right, crossLeft.data(), crossLeft.size()));
    ASSERT_TRUE(right.addPath(left, crossRight.data(), crossRight.size()));
  }

  // Long enough to hear the whole response behind the input's start.
  const std::size_t blocks = c.partitions + 2 * kLongBlocks;
  const std::vector<float> inLeft = enginetest::whiteNoise(blocks * kBlock, seed + 4);
  const std::vector<float> inRight = enginetest::whiteNoise(blocks * kBlock, seed + 5);
  std::vector<float> outLeft, outRight;
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::vector<float> l = blockOf(inLeft, b), r = blockOf(inRight, b);
    std::copy(l.begin(), l.end(), left.hostInputBlock());
    std::copy(r.begin(), r.end(), right.hostInputBlock());
    runBlock(left, right, static_cast<std::uint32_t>((b + c.phase) % kLongBlocks));
    outLeft.insert(outLeft.end(), left.hostOutput, left.hostOutput + kBlock);
    outRight.insert(outRight.end(), right.hostOutput, right.hostOutput + kBlock);
  }

  std::vector<const std::vector<float>*> leftSources = {&inLeft}, leftResponses = {&ownLeft};
  std::vector<const std::vector<float>*> rightSources = {&inRight}, rightResponses = {&ownRight};
  if (c.paths == 2) {
    leftSources.push_back(&inRight);
    leftResponses.push_back(&crossLeft);
    rightSources.push_back(&inLeft);
    rightResponses.push_back(&crossRight);
  }
  EXPECT_LT(relativeError(outLeft, expected(inLeft, leftSources, leftResponses)), kRelativeTolerance) << "left";
  EXPECT_LT(relativeError(outRight, expected(inRight, rightSources, rightResponses)), kRelativeTolerance)
      << "right";
}

std::vector<ConvolverCase> convolverCases() {
  std::vector<ConvolverCase> cases;
  for (std::size_t partitions = 1; partitions <= 70; ++partitions) {
    for (std::size_t paths : {1, 2}) cases.push_back({partitions, paths, 0});
  }
  // Long partitions that start anywhere in the engine's block count.
  for (std::uint32_t phase : {1u, 4u, 7u}) {
    cases.push_back({33, 1, phase});
    cases.push_back({70, 2, phase});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Partitions, ConvolverPaths, ::testing::ValuesIn(convolverCases()),
                         [](const ::testing::TestParamInfo<ConvolverCase>& info) {
                           return std::to_string(info.param.partitions) + "Partitions" +
                                  std::to_string(info.param.paths) + "PathsPhase" + std::to_string(info.param.phase);
                         });

// What the channel refuses: no or too many partitions, a third path, a path
// from an input of another partition count or partition form.
using ConvolverLimits = ConvolverStreamTest;

TEST_F(ConvolverLimits, RefusesWhatItCannotRun) {
  const std::vector<float> response = enginetest::whiteNoise(kBlock, 76);
  IRLib::Convolver convolver, other, longOne;
  EXPECT_FALSE(convolver.prepare(0));
  EXPECT_FALSE(convolver.prepare(IRLib::maxPartitions + 1));
  ASSERT_TRUE(convolver.prepare(1));
  ASSERT_TRUE(other.prepare(2));
  EXPECT_FALSE(convolver.addPath(other, response.data(), response.size())) << "other partition count";
  ASSERT_TRUE(longOne.prepare(IRLib::uniformPartitionLimit + 1));
  ASSERT_TRUE(other.prepare(IRLib::uniformPartitionLimit));
  EXPECT_FALSE(other.addPath(longOne, response.data(), response.size())) << "uniform from long";
  ASSERT_TRUE(convolver.addPath(convolver, response.data(), response.size()));
  ASSERT_TRUE(convolver.addPath(convolver, response.data(), response.size()));
  EXPECT_FALSE(convolver.addPath(convolver, response.data(), response.size())) << "a third path";
}

}  // namespace
