// IRLib::LongPartitionConvolver on its own, fed by a short input as its
// convolver feeds it: what it plays against a double-precision linear
// convolution with the response's long part.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ConvolverTestSupport.h"
#include "EngineTestSupport.h"
#include "ReferenceConvolution.h"
#include "irLib/ConvolverInput.h"
#include "irLib/LongPartitionConvolver.h"

namespace {

using namespace convolvertest;

struct LongCase {
  std::size_t longPartitions;
  std::uint32_t phase;  // engine block within a long partition at the start
};

class LongPartitionConvolverTest : public ConvolverStreamTest, public ::testing::WithParamInterface<LongCase> {};

// The signal the long part plays, block by block, is the input convolved
// with the response's long part, longPartitionStart samples late: every
// partition, the pair's first and second results and their newest terms.
TEST_P(LongPartitionConvolverTest, PlayTheTailsConvolutionFromLongPartitionStart) {
  const LongCase c = GetParam();
  IRLib::ConvolverInput shortInput(stream);
  IRLib::LongPartitionConvolver longPart(stream);
  ASSERT_TRUE(shortInput.prepare(IRLib::shortPartitions, 1, grid, block));
  ASSERT_TRUE(longPart.prepare(c.longPartitions, grid, block));
  // The last partition is not full.
  const std::vector<float> tail =
      enginetest::whiteNoise(c.longPartitions * IRLib::longPartitionLength - 1000, 73 + c.longPartitions);
  ASSERT_TRUE(longPart.addPath(longPart.input, tail.data(), tail.size()));

  const std::size_t blocks = (c.longPartitions + 2) * kLongBlocks;
  const std::vector<float> signal = enginetest::whiteNoise(blocks * kBlock, 74);
  std::vector<float> played;
  for (std::size_t b = 0; b < blocks; ++b) {
    const auto index = static_cast<std::uint32_t>((b + c.phase) % kLongBlocks);
    const std::vector<float> current = blockOf(signal, b);
    std::copy(current.begin(), current.end(), shortInput.hostInput);
    shortInput.queueBlock(1.0f);
    longPart.queueInput(shortInput, index);
    ASSERT_TRUE(stream.synchronize());
    const std::vector<float> playing = download<float>(longPart.playingBlock(index), kBlock);
    played.insert(played.end(), playing.begin(), playing.end());
    shortInput.keepHistory();
    longPart.queueOutput(index);
  }
  ASSERT_TRUE(stream.synchronize());

  const std::vector<double> convolved = reference::linearConvolution(toDouble(signal), toDouble(tail));
  std::vector<double> wanted(played.size(), 0.0);
  for (std::size_t t = kLongStart; t < wanted.size(); ++t) wanted[t] = convolved[t - kLongStart];
  EXPECT_LT(relativeError(played, wanted), kRelativeTolerance);
}

TEST_P(LongPartitionConvolverTest, SilentPathPlaysSilence) {
  const LongCase c = GetParam();
  IRLib::ConvolverInput shortInput(stream);
  IRLib::LongPartitionConvolver longPart(stream);
  ASSERT_TRUE(shortInput.prepare(IRLib::shortPartitions, 1, grid, block));
  ASSERT_TRUE(longPart.prepare(c.longPartitions, grid, block));
  ASSERT_TRUE(longPart.addPath(longPart.input, nullptr, 0));
  const std::vector<float> signal = enginetest::whiteNoise(kBlock, 75);
  for (std::size_t b = 0; b < 3 * kLongBlocks; ++b) {
    const auto index = static_cast<std::uint32_t>((b + c.phase) % kLongBlocks);
    std::copy(signal.begin(), signal.end(), shortInput.hostInput);
    shortInput.queueBlock(1.0f);
    longPart.queueInput(shortInput, index);
    ASSERT_TRUE(stream.synchronize());
    ASSERT_EQ(download<float>(longPart.playingBlock(index), kBlock), std::vector<float>(kBlock)) << b;
    shortInput.keepHistory();
    longPart.queueOutput(index);
  }
}

// One to five long partitions reach every branch of the pair: no older
// partitions, two and three newest terms, pairs with and without a rest.
INSTANTIATE_TEST_SUITE_P(Counts, LongPartitionConvolverTest,
                         ::testing::Values(LongCase{1, 0}, LongCase{2, 0}, LongCase{3, 0}, LongCase{4, 0},
                                           LongCase{5, 0}, LongCase{3, 5}, LongCase{4, 7}),
                         [](const ::testing::TestParamInfo<LongCase>& info) {
                           return std::to_string(info.param.longPartitions) + "LongPartitionsPhase" +
                                  std::to_string(info.param.phase);
                         });

}  // namespace
