// IRLib::PairedSums on its own: three spectra, the second results trading
// places from pair to pair.
#include <gtest/gtest.h>

#include <vector>

#include "ConvolverTestSupport.h"
#include "gpu/Memory.h"
#include "irLib/PairedSums.h"

namespace {

using namespace convolvertest;

using PairedSumsTest = ConvolverStreamTest;

// Three distinct silent spectra; the pair's second result and the previous
// pair's trade places at each pair, and a new prepare starts at the first.
TEST_F(PairedSumsTest, SecondResultsAlternateFromPairToPair) {
  constexpr std::size_t kBytes = 64 * sizeof(float2);
  IRLib::PairedSums sums(stream.handle);
  ASSERT_TRUE(sums.prepare(kBytes));
  CudaLib::Memory& first = sums.first();
  CudaLib::Memory& current = sums.second(true);
  CudaLib::Memory& previous = sums.second(false);
  EXPECT_NE(&current, &previous);
  EXPECT_NE(first.as<void>(), current.as<void>());
  EXPECT_NE(first.as<void>(), previous.as<void>());
  EXPECT_NE(current.as<void>(), previous.as<void>());
  for (CudaLib::Memory* sum : {&first, &current, &previous}) {
    EXPECT_GE(sum->size, kBytes);
    EXPECT_EQ(download<float>(sum->as<void>(), kBytes / sizeof(float)), std::vector<float>(kBytes / sizeof(float)));
  }

  sums.nextPair();
  EXPECT_EQ(&sums.second(false), &current) << "this pair's second result is the next pair's previous one";
  EXPECT_EQ(&sums.second(true), &previous);
  EXPECT_EQ(&sums.first(), &first) << "the first result is one spectrum for every pair";
  sums.nextPair();
  EXPECT_EQ(&sums.second(true), &current);

  sums.nextPair();
  ASSERT_TRUE(current.set(1));
  ASSERT_TRUE(sums.prepare(kBytes));
  EXPECT_EQ(&sums.second(true), &current);
  EXPECT_EQ(download<float>(current.as<void>(), kBytes / sizeof(float)), std::vector<float>(kBytes / sizeof(float)));
}

TEST_F(PairedSumsTest, ARefusedSpectrumFailsThePrepare) {
  IRLib::PairedSums sums(stream.handle);
  hostgpu::failNextCalls("cudaMalloc", 1, cudaErrorMemoryAllocation);
  EXPECT_FALSE(sums.prepare(1024));
  hostgpu::clearFailures();
  EXPECT_TRUE(sums.prepare(1024)) << "a later prepare starts afresh";
}

}  // namespace
