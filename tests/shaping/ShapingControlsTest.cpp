// The controls' curves and texts: what a musician reads at telling knob
// positions, the defaults that leave the sound alone, the round trip from a
// typed unit to the knob and back, and texts that fit a host's 8 characters
// along the whole travel.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "irLib/ResponseShape.h"
#include "irLib/ShapingControls.h"

namespace {

struct TextCase {
  const char* control;
  std::function<std::string(double)> text;
  double value;
  const char* expected;
};

TEST(ShapingControls, TextsReadAsAMusicianExpects) {
  const double tenSeconds = 10.0;
  auto start = [&](double v) { return IRLib::responseTimeText(v, tenSeconds); };
  auto length = [&](double v) { return IRLib::lengthText(v, tenSeconds); };
  const TextCase cases[] = {
      {"pre-delay", IRLib::preDelayText, 0.0, "0 ms"},
      {"pre-delay", IRLib::preDelayText, IRLib::preDelayValue(0.02), "20 ms"},
      {"pre-delay", IRLib::preDelayText, IRLib::preDelayValue(0.0025), "2.5 ms"},
      {"pre-delay", IRLib::preDelayText, 0.5, "125 ms"},
      {"pre-delay", IRLib::preDelayText, 1.0, "500 ms"},
      {"low cut", IRLib::lowCutText, 0.0, "off"},
      {"low cut", IRLib::lowCutText, 0.01, "off"},
      {"low cut", IRLib::lowCutText, IRLib::lowCutValue(20.0), "20 Hz"},
      {"low cut", IRLib::lowCutText, IRLib::lowCutValue(120.0), "120 Hz"},
      {"low cut", IRLib::lowCutText, 1.0, "1 kHz"},
      {"high cut", IRLib::highCutText, 0.0, "1 kHz"},
      {"high cut", IRLib::highCutText, IRLib::highCutValue(1200.0), "1.2 kHz"},
      {"high cut", IRLib::highCutText, IRLib::highCutValue(12500.0), "12.5 kHz"},
      {"high cut", IRLib::highCutText, IRLib::highCutValue(20000.0), "20 kHz"},
      {"high cut", IRLib::highCutText, 0.99, "off"},
      {"high cut", IRLib::highCutText, 1.0, "off"},
      {"stretch", IRLib::stretchText, 0.0, "50 %"},
      {"stretch", IRLib::stretchText, 0.5, "100 %"},
      {"stretch", IRLib::stretchText, IRLib::stretchValue(1.1), "110 %"},
      {"stretch", IRLib::stretchText, IRLib::stretchValue(0.995), "99.5 %"},
      {"stretch", IRLib::stretchText, 1.0, "200 %"},
      {"width", IRLib::widthText, 0.0, "0 %"},
      {"width", IRLib::widthText, 0.5, "100 %"},
      {"width", IRLib::widthText, 0.55, "110 %"},
      {"width", IRLib::widthText, 1.0, "200 %"},
      {"reverse", IRLib::reverseText, 0.0, "off"},
      {"reverse", IRLib::reverseText, 1.0, "on"},
      {"start", start, 0.0, "0 ms"},
      {"start", start, 0.1, "100 ms"},
      {"start", start, 0.5, "2.50 s"},
      {"start", start, 1.0, "10.0 s"},
      {"length", length, 1.0, "all"},
      {"length", length, 0.0, "1.0 ms"},
      {"length", length, IRLib::lengthValue(1.2, tenSeconds), "1.20 s"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(c.text(c.value), c.expected) << c.control << " at " << c.value;
}

TEST(ShapingControls, DefaultsLeaveTheSoundAsItIs) {
  EXPECT_EQ(IRLib::preDelaySeconds(IRLib::kPreDelayDefault), 0.0);
  EXPECT_EQ(IRLib::lowCutHertz(IRLib::kLowCutDefault), 0.0);
  EXPECT_EQ(IRLib::highCutHertz(IRLib::kHighCutDefault), 0.0);
  EXPECT_EQ(IRLib::widthRatio(IRLib::kWidthDefault), 1.0);
  IRLib::ResponseShape shape;
  shape.start = IRLib::responseTimeSeconds(IRLib::kStartDefault, 8.0);
  shape.length = IRLib::lengthSeconds(IRLib::kLengthDefault, 8.0);
  shape.fadeIn = shape.fadeOut = IRLib::responseTimeSeconds(IRLib::kFadeDefault, 8.0);
  shape.stretch = IRLib::stretchRatio(IRLib::kStretchDefault);
  shape.reverse = IRLib::reverseIsOn(IRLib::kReverseDefault);
  EXPECT_TRUE(shape.isAsIs());
  // A hair off the middle is still no stretch at all.
  EXPECT_EQ(IRLib::stretchRatio(0.5 + 1e-6), 1.0);
}

TEST(ShapingControls, HostValuesOutsideTheRangeAreClampedAndNaNIsTheDefault) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(IRLib::preDelaySeconds(nan), 0.0);
  EXPECT_EQ(IRLib::preDelaySeconds(7.0), 0.5);
  EXPECT_EQ(IRLib::lowCutHertz(nan), 0.0);
  EXPECT_EQ(IRLib::highCutHertz(nan), 0.0);
  EXPECT_EQ(IRLib::highCutHertz(-3.0), 1000.0);
  EXPECT_EQ(IRLib::stretchRatio(nan), 1.0);
  EXPECT_EQ(IRLib::widthRatio(nan), 1.0);
  EXPECT_FALSE(IRLib::reverseIsOn(nan));
  EXPECT_TRUE(std::isinf(IRLib::lengthSeconds(nan, 3.0)));
  EXPECT_EQ(IRLib::responseTimeSeconds(nan, 3.0), 0.0);
}

struct Curve {
  const char* control;
  std::function<double(double)> unit;
  std::function<double(double)> value;
  double lowest, highest;  // the unit's range on the knob
};

TEST(ShapingControls, CurvesRiseSmoothlyAndTypedUnitsComeBack) {
  const double response = 6.0;
  const Curve curves[] = {
      {"pre-delay", IRLib::preDelaySeconds, IRLib::preDelayValue, 0.0, 0.5},
      {"low cut", IRLib::lowCutHertz, IRLib::lowCutValue, 20.0, 1000.0},
      {"high cut", IRLib::highCutHertz, IRLib::highCutValue, 1000.0, 20000.0},
      {"stretch", IRLib::stretchRatio, IRLib::stretchValue, 0.5, 2.0},
      {"width", IRLib::widthRatio, IRLib::widthValue, 0.0, 2.0},
      {"start", [&](double v) { return IRLib::responseTimeSeconds(v, response); },
       [&](double s) { return IRLib::responseTimeValue(s, response); }, 0.0, response},
      {"length", [&](double v) { return IRLib::lengthSeconds(v, response); },
       [&](double s) { return IRLib::lengthValue(s, response); }, 0.001, response},
  };
  for (const Curve& c : curves) {
    // Typed values land where typed (stretch to its 0.1 % steps).
    for (double fraction : {0.0, 0.1, 0.37, 0.5, 0.9}) {
      const double typed = c.lowest + (c.highest - c.lowest) * fraction;
      const double back = c.unit(c.value(typed));
      EXPECT_NEAR(back, typed, std::max(1e-9 * c.highest, 0.0005)) << c.control << " " << typed;
    }
    // Along the knob the unit only grows, and no step of 1/1000 of travel
    // jumps: at most 1 % of the range, or 1 % of the value on a log curve.
    double previous = c.unit(0.021);
    for (int i = 22; i < 978; ++i) {
      const double now = c.unit(i / 1000.0);
      EXPECT_GE(now, previous) << c.control << " at " << i;
      EXPECT_LE(now - previous, std::max(0.01 * (c.highest - c.lowest), 0.01 * now)) << c.control << " at " << i;
      previous = now;
    }
  }
  // Fine control where it matters: the first tenth of the pre-delay's travel
  // covers 5 ms, the first tenth of the low cut's range the first octave.
  EXPECT_NEAR(IRLib::preDelaySeconds(0.1), 0.005, 1e-12);
  EXPECT_LT(IRLib::lowCutHertz(0.2), 45.0);
}

TEST(ShapingControls, EveryTextFitsTheHostsEightCharacters) {
  for (int i = 0; i <= 1000; ++i) {
    const double v = i / 1000.0;
    for (const std::string& text :
         {IRLib::preDelayText(v), IRLib::lowCutText(v), IRLib::highCutText(v), IRLib::stretchText(v),
          IRLib::widthText(v), IRLib::reverseText(v), IRLib::responseTimeText(v, 120.0),
          IRLib::lengthText(v, 120.0), IRLib::responseTimeText(v, 0.5)})
      EXPECT_LE(text.size(), 8u) << "'" << text << "' at " << v;
  }
}

}  // namespace
