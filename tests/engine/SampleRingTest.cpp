#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "irLib/SampleRing.h"

namespace {

std::vector<float> ramp(std::size_t n, float start) {
  std::vector<float> values(n);
  std::iota(values.begin(), values.end(), start);
  return values;
}

TEST(SampleRing, KeepsOrderAcrossTheWrap) {
  IRLib::SampleRing ring(8);
  std::vector<float> scratch(8);
  ASSERT_TRUE(ring.write(ramp(6, 1.0f).data(), 6));
  ASSERT_TRUE(ring.read(scratch.data(), 5));
  // Four more samples run over the end of storage and continue at index 0.
  ASSERT_TRUE(ring.write(ramp(7, 7.0f).data(), 7));
  EXPECT_EQ(ring.available(), 8u);
  std::vector<float> out(8);
  ASSERT_TRUE(ring.read(out.data(), 8));
  EXPECT_EQ(out, (std::vector<float>{6, 7, 8, 9, 10, 11, 12, 13}));
  EXPECT_EQ(ring.available(), 0u);
}

TEST(SampleRing, WriteAndReadAreAllOrNothing) {
  IRLib::SampleRing ring(4);
  ASSERT_TRUE(ring.write(ramp(3, 1.0f).data(), 3));
  EXPECT_FALSE(ring.write(ramp(2, 10.0f).data(), 2));
  EXPECT_EQ(ring.available(), 3u);
  std::vector<float> out(4, -1.0f);
  EXPECT_FALSE(ring.read(out.data(), 4));
  EXPECT_EQ(out, std::vector<float>(4, -1.0f));
  ASSERT_TRUE(ring.read(out.data(), 3));
  EXPECT_EQ(out, (std::vector<float>{1, 2, 3, -1}));
  // A huge request must not wrap the capacity test around.
  EXPECT_FALSE(ring.write(out.data(), 0xFFFFFFFFu));
  EXPECT_TRUE(ring.write(out.data(), 0));
}

TEST(SampleRing, PrimingHoldsSilenceBeforeLaterSamples) {
  IRLib::SampleRing ring(8);
  ring.prime(4);
  ASSERT_TRUE(ring.write(ramp(4, 1.0f).data(), 4));
  EXPECT_FALSE(ring.write(ramp(1, 9.0f).data(), 1));
  std::vector<float> out(8);
  ASSERT_TRUE(ring.read(out.data(), 8));
  EXPECT_EQ(out, (std::vector<float>{0, 0, 0, 0, 1, 2, 3, 4}));
}

}  // namespace
