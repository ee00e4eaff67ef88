// The panel's response as heard against the engine's own shaping: the file's
// samples shaped by IRLib::shapeResponse, padded to the drawn axis and
// measured in the same columns. Without a display.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "editor/HeardOverview.h"
#include "irLib/ResponseOverview.h"
#include "irLib/ResponseShape.h"

namespace {

using IRLib::ResponseOverview;
using IRLib::ResponseShape;

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kFrames = 2 * kRate;

// A stereo response whose envelope rises on the left and falls on the right
// (a reversal shows), carried by a 1 kHz sine: each column holds a period or
// more, so its peak is the envelope, also stretched.
IRLib::SourceResponse ramps() {
  IRLib::SourceResponse source;
  source.sampleRate = kRate;
  source.channels.assign(2, std::vector<float>(kFrames));
  for (std::size_t t = 0; t < kFrames; ++t) {
    const float sign = static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * t / kRate));
    const float rise = 0.1f + 0.9f * static_cast<float>(t) / kFrames;
    source.channels[0][t] = sign * rise;
    source.channels[1][t] = sign * (1.1f - rise);
  }
  return source;
}

struct Case {
  const char* name;
  ResponseShape shape;
};

ResponseShape shapeOf(double start, double length, double fadeIn, double fadeOut, double stretch, bool reverse) {
  ResponseShape shape;
  shape.start = start;
  shape.length = length;
  shape.fadeIn = fadeIn;
  shape.fadeOut = fadeOut;
  shape.stretch = stretch;
  shape.reverse = reverse;
  return shape;
}

class HeardOverview : public ::testing::TestWithParam<Case> {};

TEST_P(HeardOverview, ColumnsMatchTheShapedSamplesOnTheSameAxis) {
  const IRLib::SourceResponse source = ramps();
  const auto file = ResponseOverview::measured("/irs/ramps.wav", source);
  const ResponseShape& shape = GetParam().shape;
  const editor::HeardResponse heard = editor::heardOverview(file, shape);

  std::vector<std::vector<float>> shaped;
  ASSERT_TRUE(IRLib::shapeResponse(source.channels, kRate, shape, shaped));
  const std::size_t axisFrames = std::max(kFrames, shaped[0].size());
  IRLib::SourceResponse padded{shaped, kRate};
  for (auto& channel : padded.channels) channel.resize(axisFrames, 0.0f);
  const auto reference = ResponseOverview::measured("/irs/ramps.wav", padded);

  ASSERT_EQ(heard.overview->channels.size(), 2u);
  const std::size_t columns = reference->channels[0].highest.size();
  ASSERT_EQ(heard.overview->channels[0].highest.size(), columns);
  EXPECT_NEAR(heard.marks.end, static_cast<double>(shaped[0].size()) / axisFrames, 2.0 / columns);
  for (std::size_t c = 0; c < 2; ++c) {
    std::size_t off = 0;
    for (std::size_t column = 1; column + 1 < columns; ++column) {
      const float drawn = heard.overview->channels[c].highest[column];
      const float expected = reference->channels[c].highest[column];
      // The column at the cut or a fade's edge may hold a neighbour's peak.
      if (std::fabs(drawn - expected) > 0.03f) ++off;
    }
    EXPECT_LE(off, 4u) << "channel " << c;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, HeardOverview,
    ::testing::Values(Case{"Cut", shapeOf(0.4, 0.8, 0, 0, 1, false)},
                      Case{"Fades", shapeOf(0, 1.5, 0.3, 0.5, 1, false)},
                      Case{"Reversed", shapeOf(0.2, 1.0, 0.1, 0.4, 1, true)},
                      Case{"Stretched", shapeOf(0.5, 1.0, 0, 0.2, 1.5, false)},
                      Case{"Shrunk", shapeOf(0, std::numeric_limits<double>::infinity(), 0, 0, 0.6, true)}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(HeardOverviewAsIs, FileOverviewIsShownAsItIs) {
  const auto file = ResponseOverview::measured("/irs/ramps.wav", ramps());
  const editor::HeardResponse heard = editor::heardOverview(file, ResponseShape{});
  EXPECT_EQ(heard.overview, file);
  EXPECT_EQ(heard.marks.end, 1.0);
  EXPECT_EQ(editor::heardOverview(nullptr, shapeOf(0.1, 1, 0, 0, 1, false)).overview, nullptr);
}

}  // namespace
