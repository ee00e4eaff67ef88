// The response shaping against its definition: cut, raised-cosine fades and
// reverse computed here in double precision (the fade as sin^2, not the
// code's 1 - cos), the stretch against an independent windowed-sinc
// interpolator within the rate-conversion tests' bound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "ShapingReference.h"
#include "irLib/ResponseShape.h"

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr double kPi = 3.14159265358979323846;
// The rate conversion's bound on a band-limited response: relative RMS error.
constexpr double kStretchTolerance = 1e-3;

using Channels = std::vector<std::vector<float>>;

Channels noiseChannels(std::size_t channels, std::size_t frames) {
  Channels result;
  for (std::size_t c = 0; c < channels; ++c)
    result.push_back(shapingref::noise(frames, 0.8, static_cast<std::uint32_t>(11 + c)));
  return result;
}

double seconds(std::size_t frames) { return static_cast<double>(frames) / kRate; }

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The piece the definition gives, in double: x[start, start + length) with a
// sin^2 rise over fadeIn frames and fall over fadeOut frames, then reversed.
std::vector<double> expectedPiece(const std::vector<float>& x, std::size_t start, std::size_t length,
                                  std::size_t fadeIn, std::size_t fadeOut, bool reverse) {
  std::vector<double> piece(length);
  for (std::size_t i = 0; i < length; ++i) {
    double gain = 1.0;
    if (i < fadeIn) gain *= std::pow(std::sin(kPi * static_cast<double>(i) / (2.0 * fadeIn)), 2);
    const std::size_t fromEnd = length - 1 - i;
    if (fromEnd < fadeOut) gain *= std::pow(std::sin(kPi * static_cast<double>(fromEnd) / (2.0 * fadeOut)), 2);
    piece[i] = x[start + i] * gain;
  }
  if (reverse) std::reverse(piece.begin(), piece.end());
  return piece;
}

TEST(ResponseShape, DefaultsCopyEverySampleBitForBit) {
  Channels response = noiseChannels(4, 3000);
  // Values a trip through arithmetic would change.
  response[0][0] = -0.0f;
  response[1][1] = std::numeric_limits<float>::denorm_min();
  response[2][2] = std::numeric_limits<float>::quiet_NaN();
  response[3][3] = std::numeric_limits<float>::max();
  for (std::size_t channels : {1, 2, 4}) {
    const Channels input(response.begin(), response.begin() + static_cast<std::ptrdiff_t>(channels));
    const IRLib::ResponseShape asIs;
    ASSERT_TRUE(asIs.isAsIs());
    Channels shaped;
    ASSERT_TRUE(IRLib::shapeResponse(input, kRate, asIs, shaped));
    ASSERT_EQ(shaped.size(), channels);
    for (std::size_t c = 0; c < channels; ++c) EXPECT_TRUE(sameBits(shaped[c], input[c])) << channels << "/" << c;
  }
}

struct CutCase {
  const char* name;
  std::size_t start, length, fadeIn, fadeOut;  // frames; length 0: all
  bool reverse;
  std::size_t expectedStart, expectedLength;  // after clamping
};

// Test names in listings: the case, not its bytes.
void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

class ResponseShapeCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(ResponseShapeCut, MatchesTheDefinitionInEveryChannel) {
  const CutCase& c = GetParam();
  const std::size_t frames = 4000;
  const Channels response = noiseChannels(4, frames);
  IRLib::ResponseShape shape;
  shape.start = seconds(c.start);
  if (c.length > 0) shape.length = seconds(c.length);
  shape.fadeIn = seconds(c.fadeIn);
  shape.fadeOut = seconds(c.fadeOut);
  shape.reverse = c.reverse;
  Channels shaped;
  ASSERT_TRUE(IRLib::shapeResponse(response, kRate, shape, shaped));
  ASSERT_EQ(shaped.size(), response.size());
  const std::size_t fadeIn = std::min(c.fadeIn, c.expectedLength);
  const std::size_t fadeOut = std::min(c.fadeOut, c.expectedLength);
  for (std::size_t ch = 0; ch < response.size(); ++ch) {
    const std::vector<double> expected =
        expectedPiece(response[ch], c.expectedStart, c.expectedLength, fadeIn, fadeOut, c.reverse);
    ASSERT_EQ(shaped[ch].size(), expected.size()) << ch;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // Cut and reverse move samples; a fade rounds once per fade to float.
      const double allowed = (fadeIn + fadeOut > 0) ? 2.5 * std::ldexp(std::fabs(expected[i]), -24) : 0.0;
      ASSERT_LE(std::fabs(shaped[ch][i] - expected[i]), allowed) << "channel " << ch << " frame " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResponseShapeCut,
    ::testing::Values(CutCase{"start", 480, 0, 0, 0, false, 480, 3520},
                      CutCase{"length", 0, 1200, 0, 0, false, 0, 1200},
                      CutCase{"startAndLength", 700, 1000, 0, 0, false, 700, 1000},
                      CutCase{"lengthPastTheEnd", 3000, 2000, 0, 0, false, 3000, 1000},
                      CutCase{"startPastTheEnd", 9000, 0, 0, 0, false, 3999, 1},
                      CutCase{"fadeIn", 0, 0, 960, 0, false, 0, 4000},
                      CutCase{"fadeOut", 0, 0, 0, 1500, false, 0, 4000},
                      CutCase{"overlappingFades", 100, 1000, 800, 700, false, 100, 1000},
                      CutCase{"fadesLongerThanTheLength", 100, 500, 900, 900, false, 100, 500},
                      CutCase{"reverse", 0, 0, 0, 0, true, 0, 4000},
                      CutCase{"reverseAfterCutAndFades", 300, 2000, 200, 600, true, 300, 2000}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

TEST(ResponseShape, AFadeStartsSilentAndReachesFullLevel) {
  // The ends a musician hears: no step at either cut.
  EXPECT_EQ(IRLib::raisedCosineGain(0, 480), 0.0);
  EXPECT_EQ(IRLib::raisedCosineGain(480, 480), 1.0);
  EXPECT_NEAR(IRLib::raisedCosineGain(240, 480), 0.5, 1e-15);
  const Channels response(1, std::vector<float>(1000, 1.0f));
  IRLib::ResponseShape shape;
  shape.fadeOut = seconds(100);
  Channels shaped;
  ASSERT_TRUE(IRLib::shapeResponse(response, kRate, shape, shaped));
  EXPECT_EQ(shaped[0].back(), 0.0f);
}

struct StretchCase {
  const char* name;
  double factor;
  std::size_t channels;
  bool reverse;
};

// Test names in listings: the case, not its bytes.
void PrintTo(const StretchCase& c, std::ostream* out) { *out << c.name; }

class ResponseShapeStretch : public ::testing::TestWithParam<StretchCase> {};

TEST_P(ResponseShapeStretch, MatchesAnIndependentResamplerInEveryChannel) {
  const StretchCase& c = GetParam();
  // Below a third of the Nyquist frequency: the content both resamplers keep
  // even at 50 %, away from where good resamplers may differ.
  Channels response;
  for (std::size_t ch = 0; ch < c.channels; ++ch)
    response.push_back(shapingref::bandLimitedResponse(6000, 0.3, static_cast<std::uint32_t>(5 + ch)));
  IRLib::ResponseShape shape;
  shape.stretch = c.factor;
  shape.reverse = c.reverse;
  Channels shaped;
  ASSERT_TRUE(IRLib::shapeResponse(response, kRate, shape, shaped));
  ASSERT_EQ(shaped.size(), response.size());
  for (std::size_t ch = 0; ch < response.size(); ++ch) {
    std::vector<double> source(response[ch].begin(), response[ch].end());
    if (c.reverse) std::reverse(source.begin(), source.end());
    const std::vector<double> expected = shapingref::sincStretch(source, c.factor);
    ASSERT_EQ(shaped[ch].size(), expected.size()) << ch;
    EXPECT_LT(shapingref::relativeRmsError(shaped[ch], expected), kStretchTolerance) << "channel " << ch;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ResponseShapeStretch,
                         ::testing::Values(StretchCase{"half", 0.5, 1, false}, StretchCase{"shorter", 0.8, 2, false},
                                           StretchCase{"slightlyLonger", 1.1, 2, false},
                                           StretchCase{"oddRatio", 1.37, 4, false},
                                           StretchCase{"double", 2.0, 1, false},
                                           StretchCase{"reversedAndLonger", 1.5, 2, true}),
                         [](const ::testing::TestParamInfo<StretchCase>& info) { return std::string(info.param.name); });

TEST(ResponseShape, StretchesTheCutPieceAndKeepsTrueStereoPathsAligned) {
  // One impulse in each of four paths at different times: after cut and
  // stretch each sits at (t - start) x factor.
  const std::size_t frames = 8000;
  Channels response(4, std::vector<float>(frames, 0.0f));
  const std::size_t arrivals[] = {1500, 2000, 2600, 3900};
  for (std::size_t ch = 0; ch < 4; ++ch) response[ch][arrivals[ch]] = 1.0f;
  IRLib::ResponseShape shape;
  shape.start = seconds(1000);
  shape.length = seconds(4000);
  shape.stretch = 1.25;
  Channels shaped;
  ASSERT_TRUE(IRLib::shapeResponse(response, kRate, shape, shaped));
  for (std::size_t ch = 0; ch < 4; ++ch) {
    ASSERT_EQ(shaped[ch].size(), 5000u);
    const auto peak = std::max_element(shaped[ch].begin(), shaped[ch].end(),
                                        [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    const double expectedAt = static_cast<double>(arrivals[ch] - 1000) * 1.25;
    EXPECT_NEAR(static_cast<double>(peak - shaped[ch].begin()), expectedAt, 1.0) << ch;
  }
}

TEST(ResponseShape, ShapeFramesClampToTheResponse) {
  IRLib::ResponseShape shape;
  shape.start = -1.0;
  shape.length = 0.0;
  shape.fadeIn = 10.0;
  shape.fadeOut = std::numeric_limits<double>::quiet_NaN();
  const IRLib::ShapeFrames frames = IRLib::shapeFrames(shape, 100, kRate);
  EXPECT_EQ(frames.start, 0u);
  EXPECT_EQ(frames.length, 1u);
  EXPECT_EQ(frames.fadeIn, 1u);
  EXPECT_EQ(frames.fadeOut, 0u);
  EXPECT_FALSE(shape.isAsIs());
}

TEST(ResponseShape, AStretchThatIsNoRatioFailsInsteadOfPlaying) {
  const Channels response = noiseChannels(2, 1000);
  for (double stretch : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    IRLib::ResponseShape shape;
    shape.stretch = stretch;
    Channels shaped;
    EXPECT_FALSE(IRLib::shapeResponse(response, kRate, shape, shaped)) << stretch;
  }
}

}  // namespace
