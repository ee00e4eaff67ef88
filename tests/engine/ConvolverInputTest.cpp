// IRLib::ConvolverInput on its own: each block after its gain, the ring of
// its transforms with the block before, and the long size gathered from
// short blocks, against double-precision transforms.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <vector>

#include "ConvolverTestSupport.h"
#include "EngineTestSupport.h"
#include "irLib/ConvolverInput.h"
#include "irLib/ImpulseResponse.h"

namespace {

using namespace convolvertest;

using ConvolverInputTest = ConvolverStreamTest;

// Each block lands, after its gain, in front of the previous one, and its
// transform in the ring's slot before the last one's: skip 0 is the newest.
TEST_F(ConvolverInputTest, RingHoldsTheTransformsOfEachBlockWithTheOneBefore) {
  constexpr std::size_t kSlots = 3;
  constexpr float kGain = 0.5f;
  IRLib::ConvolverInput input(stream);
  ASSERT_TRUE(input.prepare(IRLib::shortPartitions, kSlots, grid, block));
  ASSERT_NE(input.hostInput, nullptr);
  IRLib::ImpulseResponse response(stream);
  const std::vector<float> unit = {1.0f};
  ASSERT_TRUE(response.create(unit.data(), unit.size(), kSlots));

  const std::vector<float> signal = enginetest::whiteNoise(4 * kBlock, 71);
  for (std::size_t b = 0; b < 4; ++b) {
    const std::vector<float> current = blockOf(signal, b);
    std::copy(current.begin(), current.end(), input.hostInput);
    input.queueBlock(kGain);
    ASSERT_TRUE(stream.synchronize());
    const std::vector<float> onDevice = download<float>(input.currentBlock(), kBlock);
    for (std::size_t i = 0; i < kBlock; ++i) ASSERT_EQ(onDevice[i], current[i] * kGain) << b << " " << i;
    input.keepHistory();
  }
  ASSERT_TRUE(stream.synchronize());

  // After blocks 0..3 in three slots: blocks 3, 2, 1, each with the one before.
  for (std::size_t skip = 0; skip < kSlots; ++skip) {
    const std::size_t newer = 3 - skip;
    std::vector<double> pair = toDouble(blockOf(signal, newer), kGain);
    const std::vector<double> older = toDouble(blockOf(signal, newer - 1), kGain);
    pair.insert(pair.end(), older.begin(), older.end());
    const CudaLib::DelayLinePath path = input.pathThrough(response, skip);
    const std::vector<float2> spectrum =
        download<float2>(path.ring + std::size_t{path.head} * IRLib::spectrumPitch, IRLib::spectrumBins);
    double peak = 0.0, error = 0.0;
    for (std::size_t k = 0; k < IRLib::spectrumBins; k += 7) {
      const std::complex<double> wanted = dftBin(pair, k);
      peak = std::max(peak, std::abs(wanted));
      error = std::max(error, std::abs(std::complex<double>(spectrum[k].x, spectrum[k].y) - wanted));
    }
    EXPECT_LT(error / peak, 1e-6) << "skip " << skip;
  }
  // The ring wrapped: the slot the next block's transform takes is the oldest.
  EXPECT_EQ(input.pathThrough(response, kSlots).head, input.pathThrough(response, 0).head);
}

// At the long size the input's partition is gathered from a short input's
// blocks, each at its place, and transformed once it is complete.
TEST_F(ConvolverInputTest, LongInputGathersShortBlocksAtTheirPlaces) {
  IRLib::ConvolverInput shortInput(stream);
  IRLib::ConvolverInput longInput(stream);
  ASSERT_TRUE(shortInput.prepare(IRLib::shortPartitions, 1, grid, block));
  ASSERT_TRUE(longInput.prepare(IRLib::longPartitions, 2, grid, block));
  EXPECT_EQ(longInput.hostInput, nullptr) << "only the short size is filled from the host";
  IRLib::ImpulseResponse response(stream);
  const std::vector<float> unit = {1.0f};
  ASSERT_TRUE(response.create(unit.data(), unit.size(), 2, IRLib::longPartitions));

  constexpr float kGain = 2.0f;
  const std::vector<float> signal = enginetest::whiteNoise(kLongBlocks * kBlock, 72);
  for (std::uint32_t b = 0; b < kLongBlocks; ++b) {
    const std::vector<float> current = blockOf(signal, b);
    std::copy(current.begin(), current.end(), shortInput.hostInput);
    shortInput.queueBlock(kGain);
    longInput.queueSubBlock(shortInput, b);
    shortInput.keepHistory();
    // The upload reads the page-locked block when the stream runs it.
    ASSERT_TRUE(stream.synchronize());
  }
  longInput.queueTransform();
  ASSERT_TRUE(stream.synchronize());

  const std::vector<float> gathered = download<float>(longInput.currentBlock(), IRLib::longPartitionLength);
  for (std::size_t i = 0; i < gathered.size(); ++i) ASSERT_EQ(gathered[i], signal[i] * kGain) << i;
  std::vector<double> partition = toDouble(signal, kGain);
  partition.resize(IRLib::longPartitions.transform, 0.0);  // silent history behind it
  const CudaLib::DelayLinePath path = longInput.pathThrough(response);
  const std::vector<float2> spectrum =
      download<float2>(path.ring + std::size_t{path.head} * IRLib::longPartitions.pitch, IRLib::longPartitions.bins);
  double peak = 0.0, error = 0.0;
  for (std::size_t k = 0; k < IRLib::longPartitions.bins; k += 331) {
    const std::complex<double> wanted = dftBin(partition, k);
    peak = std::max(peak, std::abs(wanted));
    error = std::max(error, std::abs(std::complex<double>(spectrum[k].x, spectrum[k].y) - wanted));
  }
  EXPECT_LT(error / peak, 1e-6);
}

TEST_F(ConvolverInputTest, NoSlotsOrARefusedAllocationPreparesNothing) {
  IRLib::ConvolverInput input(stream);
  EXPECT_FALSE(input.prepare(IRLib::shortPartitions, 0, grid, block));
  hostgpu::failNextCalls("cudaMalloc", 1, cudaErrorMemoryAllocation);
  EXPECT_FALSE(input.prepare(IRLib::shortPartitions, 2, grid, block));
  EXPECT_TRUE(input.prepare(IRLib::shortPartitions, 2, grid, block)) << "a later prepare starts afresh";
  EXPECT_EQ(input.partitionCount(), 2u);
}

}  // namespace
