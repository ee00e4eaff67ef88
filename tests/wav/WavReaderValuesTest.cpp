// Sample conversion of the reader, per bit depth, on hand-made files.
#include <gtest/gtest.h>

#include <cstring>

#include "WavTestSupport.h"
#include "irLib/WavFile.h"

namespace {

using wavtest::Bytes;
using wavtest::ScratchDirectory;
using wavtest::WavBytes;

struct ValueCase {
  const char* name;
  std::uint16_t tag;
  std::uint16_t bits;
  Bytes data;
  std::vector<double> expected;
  double tolerance;  // 0: the float must equal the expected value exactly
};

std::vector<ValueCase> valueCases() {
  return {
      {"Pcm8", 1, 8, {128, 0, 255, 192}, {0.0, -1.0, 0.9921875, 0.5}, 0},
      {"Pcm16", 1, 16, {0xFF, 0x7F, 0x00, 0x80, 0, 0, 0xFF, 0xFF}, {1.0, -32768.0 / 32767, 0.0, -1.0 / 32767}, 1e-7},
      {"Pcm24", 1, 24, {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x01, 0, 0, 0, 0, 0xC0},
       {-1.0, 8388607.0 / 8388608, 1.0 / 8388608, -0.5}, 0},
      // Integer PCM of 32 bits is converted, not taken as float bits.
      {"Pcm32", 1, 32, {0, 0, 0, 0x80, 0, 0, 0, 0x40, 0, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
       {-1.0, 0.5, 256.0 / 2147483648.0, -1.0 / 2147483648.0}, 0},
      // The tag does not choose the conversion for narrower samples.
      {"FloatTagWith16Bits", 3, 16, {0xFF, 0x7F, 0x00, 0xC0}, {1.0, -16384.0 / 32767}, 1e-7},
  };
}

void PrintTo(const ValueCase& sample, std::ostream* os) { *os << sample.name; }

std::string writeFixture(const ScratchDirectory& scratch, std::uint16_t tag, std::uint16_t bits, const Bytes& data) {
  return scratch.write("values.wav", WavBytes().riffHeader().format(tag, 1, bits).paddedChunk("data", data).bytes());
}

class WavReaderValues : public testing::TestWithParam<ValueCase> {};

TEST_P(WavReaderValues, ConvertsEachSample) {
  const ValueCase& sample = GetParam();
  ScratchDirectory scratch;
  IRLib::WavData out;
  ASSERT_TRUE(IRLib::readWav(writeFixture(scratch, sample.tag, sample.bits, sample.data).c_str(), out));
  ASSERT_EQ(out.samples.size(), sample.expected.size());
  for (std::size_t i = 0; i < out.samples.size(); ++i) {
    if (sample.tolerance == 0) {
      EXPECT_EQ(out.samples[i], static_cast<float>(sample.expected[i])) << "sample " << i;
    } else {
      EXPECT_NEAR(out.samples[i], sample.expected[i], sample.tolerance) << "sample " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, WavReaderValues, testing::ValuesIn(valueCases()),
                         [](const testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

TEST(WavReaderValues16, FullScaleReadsAsOne) {
  ScratchDirectory scratch;
  IRLib::WavData out;
  ASSERT_TRUE(IRLib::readWav(writeFixture(scratch, 1, 16, {0xFF, 0x7F}).c_str(), out));
  EXPECT_EQ(out.samples.at(0), 1.0f);
}

// NaN payloads, negative zero and denormals survive: float data is not
// converted at all.
TEST(WavReaderValuesFloat, FloatSamplesAreTakenBitForBit) {
  const std::vector<std::uint32_t> patterns = {0x7FC00001, 0x80000000, 0x00000001, 0x3E800000, 0xFF800000, 0x3FC00000};
  Bytes data;
  for (std::uint32_t pattern : patterns) wavtest::appendLe32(data, pattern);
  ScratchDirectory scratch;
  IRLib::WavData out;
  ASSERT_TRUE(IRLib::readWav(writeFixture(scratch, 3, 32, data).c_str(), out));
  ASSERT_EQ(out.samples.size(), patterns.size());
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &out.samples[i], sizeof bits);
    EXPECT_EQ(bits, patterns[i]) << "sample " << i;
  }
}

}  // namespace
