// 16-bit writer, its conversion, and the split into channels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "WavTestSupport.h"
#include "irLib/WavFile.h"

namespace {

using wavtest::Bytes;
using wavtest::loadLe16;
using wavtest::loadLe32;
using wavtest::ScratchDirectory;

Bytes writeAndLoad(const ScratchDirectory& scratch, const IRLib::WavData& data, float rate) {
  const std::string path = scratch.file("written.wav");
  std::FILE* file = std::fopen(path.c_str(), "w+b");
  // Stops the test: its callers read the written bytes.
  if (file == nullptr) throw std::runtime_error("cannot create " + path);
  IRLib::writeWav(data, file, rate);
  return wavtest::readFileBytes(path);
}

TEST(WavWriter, WritesTheFortyFourByteLayout) {
  ScratchDirectory scratch;
  IRLib::WavData data;
  data.samples = {0.5f, -0.5f, 1.0f, -1.0f};
  data.channels = 2;
  const Bytes file = writeAndLoad(scratch, data, 44100.0f);
  ASSERT_EQ(file.size(), 52u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
  EXPECT_EQ(loadLe32(file, 4), 44u);
  EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(loadLe32(file, 16), 16u);
  EXPECT_EQ(loadLe16(file, 20), 1u);      // PCM
  EXPECT_EQ(loadLe16(file, 22), 2u);      // channels
  EXPECT_EQ(loadLe32(file, 24), 44100u);  // rate
  EXPECT_EQ(loadLe32(file, 28), 4u * 44100u);
  EXPECT_EQ(loadLe16(file, 32), 4u);      // block alignment
  EXPECT_EQ(loadLe16(file, 34), 16u);     // bits
  EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
  EXPECT_EQ(loadLe32(file, 40), 8u);
  const std::vector<std::int16_t> expected = {16383, -16383, 32767, -32767};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(static_cast<std::int16_t>(loadLe16(file, 44 + 2 * i)), expected[i]) << "sample " << i;
  }
}

TEST(WavWriter, ReadsBackAsTheSixteenBitValues) {
  ScratchDirectory scratch;
  IRLib::WavData data;
  for (int i = 0; i < 301; ++i) data.samples.push_back(std::sin(0.05f * static_cast<float>(i)) * 1.2f);
  data.channels = 1;
  const std::string path = scratch.file("roundtrip.wav");
  IRLib::writeWav(data, std::fopen(path.c_str(), "w+b"), 48000.0f);
  IRLib::WavData back;
  ASSERT_TRUE(IRLib::readWav(path.c_str(), back));
  EXPECT_EQ(back.channels, 1);
  const std::vector<std::int16_t> pcm = IRLib::toPcm16(data);
  ASSERT_EQ(back.samples.size(), pcm.size());
  for (std::size_t i = 0; i < pcm.size(); ++i) {
    EXPECT_NEAR(back.samples[i], pcm[i] / 32767.0, 2e-7) << "sample " << i;
  }
}

// The rate field is the rate cut toward zero; out-of-range rates saturate
// instead of invoking an undefined conversion.
TEST(WavWriter, RateFieldIsCutTowardZeroAndSaturates) {
  const std::pair<float, std::uint32_t> rates[] = {
      {44100.9f, 44100u},
      {std::numeric_limits<float>::quiet_NaN(), 0u},
      {1e12f, 0x7FFFFFFFu},
      {-5.5f, static_cast<std::uint32_t>(-5)},
  };
  ScratchDirectory scratch;
  IRLib::WavData data;
  for (const auto& [rate, field] : rates) {
    SCOPED_TRACE(rate);
    EXPECT_EQ(loadLe32(writeAndLoad(scratch, data, rate), 24), field);
  }
}

TEST(WavWriter, EmptyDataAndNullFileAreHarmless) {
  ScratchDirectory scratch;
  const Bytes file = writeAndLoad(scratch, IRLib::WavData{}, 44100.0f);
  EXPECT_EQ(file.size(), 44u);
  EXPECT_EQ(loadLe32(file, 40), 0u);
  IRLib::writeWav(IRLib::WavData{}, nullptr, 44100.0f);
}

TEST(WavWriterPcm16, ClampsScalesAndCutsTowardZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float infinity = std::numeric_limits<float>::infinity();
  const std::vector<std::pair<float, std::int16_t>> cases = {
      {1.5f, 32767},  {-2.0f, -32767}, {0.5f, 16383},        {-0.5f, -16383}, {nan, 0},
      {1.0f, 32767},  {-1.0f, -32767}, {infinity, 32767},    {-infinity, -32767},
      {0.0f, 0},      {1e-6f, 0},      {-0.99999f, -32766},
  };
  IRLib::WavData data;
  for (const auto& entry : cases) data.samples.push_back(entry.first);
  const std::vector<std::int16_t> pcm = IRLib::toPcm16(data);
  ASSERT_EQ(pcm.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(pcm[i], cases[i].second) << "input " << cases[i].first;
}

struct SplitCase {
  const char* name;
  std::size_t samples;
  std::int32_t channels;
  std::size_t arrays;
  std::size_t frames;
};

void PrintTo(const SplitCase& split, std::ostream* os) { *os << split.name; }

class WavWriterDeinterleave : public testing::TestWithParam<SplitCase> {};

TEST_P(WavWriterDeinterleave, SplitsWholeFramesByChannel) {
  const SplitCase& split = GetParam();
  IRLib::WavData data;
  for (std::size_t i = 0; i < split.samples; ++i) data.samples.push_back(static_cast<float>(i));
  data.channels = split.channels;
  const std::vector<std::vector<float>> channels = IRLib::deinterleave(data);
  ASSERT_EQ(channels.size(), split.arrays);
  for (std::size_t c = 0; c < channels.size(); ++c) {
    ASSERT_EQ(channels[c].size(), split.frames);
    for (std::size_t frame = 0; frame < split.frames; ++frame) {
      EXPECT_EQ(channels[c][frame], static_cast<float>(frame * channels.size() + c));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WavWriterDeinterleave,
                         testing::Values(SplitCase{"Stereo", 8, 2, 2, 4}, SplitCase{"HalfFrameDropped", 3, 2, 2, 1},
                                         SplitCase{"ThreeChannels", 10, 3, 3, 3}, SplitCase{"NoFrames", 1, 2, 2, 0},
                                         SplitCase{"ZeroChannels", 4, 0, 0, 0}, SplitCase{"NegativeChannels", 4, -2, 0, 0}),
                         [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

}  // namespace
