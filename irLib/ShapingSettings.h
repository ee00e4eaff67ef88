// IRLib::ShapingSettings: how the loaded response is shaped (Start, Length,
// fades, Stretch, Reverse), as the controls' audible parameter values, and
// IRLib::WetSettings: what the wet path does to the convolved signal
// (pre-delay, cuts, width), in their units.
//
// Thread contract: plain values.
#pragma once

#include "irLib/ParameterTable.h"
#include "irLib/ResponseShape.h"
#include "irLib/ShapingControls.h"

namespace IRLib {

struct ShapingSettings {
  float start = kStartDefault;
  float length = kLengthDefault;
  float fadeIn = kFadeDefault;
  float fadeOut = kFadeDefault;
  float stretch = kStretchDefault;
  float reverse = kReverseDefault;

  // The shape for a response `responseSeconds` long (the file's duration).
  ResponseShape shapeFor(double responseSeconds) const {
    ResponseShape shape;
    shape.start = responseTimeSeconds(start, responseSeconds);
    shape.length = lengthSeconds(length, responseSeconds);
    shape.fadeIn = responseTimeSeconds(fadeIn, responseSeconds);
    shape.fadeOut = responseTimeSeconds(fadeOut, responseSeconds);
    shape.stretch = stretchRatio(stretch);
    shape.reverse = reverseIsOn(reverse);
    return shape;
  }
  bool operator==(const ShapingSettings& other) const {
    return start == other.start && length == other.length && fadeIn == other.fadeIn && fadeOut == other.fadeOut &&
           stretch == other.stretch && reverse == other.reverse;
  }
  bool operator!=(const ShapingSettings& other) const { return !(*this == other); }
};

struct WetSettings {
  double preDelaySeconds = 0.0;
  double lowCutHertz = 0.0;   // 0: off
  double highCutHertz = 0.0;  // 0: off
  double width = 1.0;

  bool isDefault() const { return preDelaySeconds == 0.0 && lowCutHertz == 0.0 && highCutHertz == 0.0 && width == 1.0; }
};

}  // namespace IRLib
