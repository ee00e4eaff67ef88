// The shaping controls as a host sees them: each one's 0..1 parameter value
// to its unit and back, and its display text with the unit in it ("20 ms",
// "120 Hz", "1.2 kHz", "off", "110 %"), at most 8 characters.
//
// Curves: a knob spends its travel where the ear needs it. Times grow with
// the square of the value (fine steps near 0, where pre-delays and trims
// live); frequencies are logarithmic (equal travel per octave); stretch is
// logarithmic around 100 % at the middle; width is linear, 100 % at the
// middle. The cuts' "off" is a slice at the end of the travel, so that an
// automation curve that stops a hair short still switches the filter off.
//
// Values from hosts and chunks may be NaN or outside 0..1: every mapping
// clamps them, NaN to the control's default.
//
// No state: pure functions, safe on any thread; the texts return short
// strings (within the small-string buffer: no allocation in practice).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace IRLib {

constexpr double kMaxPreDelayMilliseconds = 500.0;
constexpr double kLowCutLowestHertz = 20.0;
constexpr double kLowCutHighestHertz = 1000.0;
constexpr double kHighCutLowestHertz = 1000.0;
constexpr double kHighCutHighestHertz = 20000.0;
constexpr double kLowestStretch = 0.5;
constexpr double kHighestStretch = 2.0;
constexpr double kHighestWidth = 2.0;
constexpr double kShortestLengthSeconds = 0.001;
// The share of a cut's travel that reads "off".
constexpr double kCutOffSlice = 0.02;
// Stretch is kept to 0.1 % steps: finer is inaudible, and the middle of the
// knob is then exactly 100 % (no resampling at all).
constexpr double kStretchStepsPerUnit = 1000.0;

// Parameter values at which each control leaves the sound as it is.
constexpr float kPreDelayDefault = 0.0f;
constexpr float kStartDefault = 0.0f;
constexpr float kLengthDefault = 1.0f;
constexpr float kFadeDefault = 0.0f;
constexpr float kStretchDefault = 0.5f;
constexpr float kReverseDefault = 0.0f;
constexpr float kLowCutDefault = 0.0f;
constexpr float kHighCutDefault = 1.0f;
constexpr float kWidthDefault = 0.5f;

namespace shaping {

inline double unitValue(double value, double fallback) {
  if (std::isnan(value)) return fallback;
  return std::clamp(value, 0.0, 1.0);
}

inline std::string formatted(const char* format, double number) {
  char text[32];
  std::snprintf(text, sizeof text, format, number);
  return text;
}

// "12.5", "20" (not "20.0").
inline std::string oneDecimal(double number) {
  std::string text = formatted("%.1f", number);
  if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
  return text;
}

}  // namespace shaping

// ---- texts by unit ----------------------------------------------------------

// "0 ms", "2.5 ms", "120 ms", "1.25 s", "12.5 s".
inline std::string timeText(double seconds) {
  const double milliseconds = seconds * 1000.0;
  if (!(milliseconds >= 0.05)) return "0 ms";
  if (milliseconds < 9.95) return shaping::formatted("%.1f ms", milliseconds);
  if (milliseconds < 999.5) return shaping::formatted("%.0f ms", milliseconds);
  if (seconds < 9.995) return shaping::formatted("%.2f s", seconds);
  if (seconds < 99.95) return shaping::formatted("%.1f s", seconds);
  return shaping::formatted("%.0f s", seconds);
}

// "off" for 0, "120 Hz", "1.2 kHz", "20 kHz".
inline std::string frequencyText(double hertz) {
  if (!(hertz > 0.0)) return "off";
  if (hertz < 999.5) return shaping::formatted("%.0f Hz", hertz);
  return shaping::oneDecimal(hertz / 1000.0) + " kHz";
}

// "110 %", "99.5 %".
inline std::string percentText(double ratio) {
  const double percent = ratio * 100.0;
  if (std::fabs(percent - std::round(percent)) < 0.05) return shaping::formatted("%.0f %%", percent);
  return shaping::formatted("%.1f %%", percent);
}

// ---- Pre-delay: 0-500 ms, square law ---------------------------------------

inline double preDelaySeconds(double value) {
  const double v = shaping::unitValue(value, kPreDelayDefault);
  return kMaxPreDelayMilliseconds / 1000.0 * v * v;
}
inline double preDelayValue(double seconds) {
  if (!(seconds > 0.0)) return 0.0;
  return std::min(1.0, std::sqrt(seconds * 1000.0 / kMaxPreDelayMilliseconds));
}
inline std::string preDelayText(double value) { return timeText(preDelaySeconds(value)); }

// ---- Low cut: off, 20-1000 Hz, logarithmic ---------------------------------

// 0 for off.
inline double lowCutHertz(double value) {
  const double v = shaping::unitValue(value, kLowCutDefault);
  if (v < kCutOffSlice) return 0.0;
  const double position = (v - kCutOffSlice) / (1.0 - kCutOffSlice);
  return kLowCutLowestHertz * std::pow(kLowCutHighestHertz / kLowCutLowestHertz, position);
}
inline double lowCutValue(double hertz) {
  if (!(hertz > 0.0)) return 0.0;
  const double h = std::clamp(hertz, kLowCutLowestHertz, kLowCutHighestHertz);
  return kCutOffSlice +
         (1.0 - kCutOffSlice) * std::log(h / kLowCutLowestHertz) / std::log(kLowCutHighestHertz / kLowCutLowestHertz);
}
inline std::string lowCutText(double value) { return frequencyText(lowCutHertz(value)); }

// ---- High cut: 1-20 kHz, off, logarithmic ----------------------------------

// 0 for off.
inline double highCutHertz(double value) {
  const double v = shaping::unitValue(value, kHighCutDefault);
  if (v > 1.0 - kCutOffSlice) return 0.0;
  const double position = v / (1.0 - kCutOffSlice);
  return kHighCutLowestHertz * std::pow(kHighCutHighestHertz / kHighCutLowestHertz, position);
}
inline double highCutValue(double hertz) {
  if (!(hertz > 0.0)) return 1.0;
  const double h = std::clamp(hertz, kHighCutLowestHertz, kHighCutHighestHertz);
  return (1.0 - kCutOffSlice) * std::log(h / kHighCutLowestHertz) /
         std::log(kHighCutHighestHertz / kHighCutLowestHertz);
}
inline std::string highCutText(double value) { return frequencyText(highCutHertz(value)); }

// ---- Stretch: 50-200 %, logarithmic, 100 % at the middle -------------------

inline double stretchRatio(double value) {
  const double v = shaping::unitValue(value, kStretchDefault);
  const double ratio = kLowestStretch * std::pow(kHighestStretch / kLowestStretch, v);
  return std::round(ratio * kStretchStepsPerUnit) / kStretchStepsPerUnit;
}
inline double stretchValue(double ratio) {
  if (!(ratio > 0.0)) return kStretchDefault;
  const double r = std::clamp(ratio, kLowestStretch, kHighestStretch);
  return std::log(r / kLowestStretch) / std::log(kHighestStretch / kLowestStretch);
}
inline std::string stretchText(double value) { return percentText(stretchRatio(value)); }

// ---- Width: 0-200 %, linear, 100 % at the middle ----------------------------

inline double widthRatio(double value) { return kHighestWidth * shaping::unitValue(value, kWidthDefault); }
inline double widthValue(double ratio) {
  if (std::isnan(ratio)) return kWidthDefault;
  return std::clamp(ratio / kHighestWidth, 0.0, 1.0);
}
inline std::string widthText(double value) { return percentText(widthRatio(value)); }

// ---- Reverse: off/on ----------------------------------------------------------

inline bool reverseIsOn(double value) { return shaping::unitValue(value, kReverseDefault) >= 0.5; }
inline double reverseValue(bool on) { return on ? 1.0 : 0.0; }
inline std::string reverseText(double value) { return reverseIsOn(value) ? "on" : "off"; }

// ---- Start, fades: 0 to the response's length, square law ------------------
// `responseSeconds` is the loaded response's duration (before any stretch).

inline double responseTimeSeconds(double value, double responseSeconds) {
  const double v = shaping::unitValue(value, 0.0);
  return std::max(responseSeconds, 0.0) * v * v;
}
inline double responseTimeValue(double seconds, double responseSeconds) {
  if (!(seconds > 0.0) || !(responseSeconds > 0.0)) return 0.0;
  return std::min(1.0, std::sqrt(seconds / responseSeconds));
}
inline std::string responseTimeText(double value, double responseSeconds) {
  return timeText(responseTimeSeconds(value, responseSeconds));
}

// ---- Length: 1 ms to all of the response, square law, "all" at the top -----

// Infinite for all of it: the response's end, whatever its length.
inline double lengthSeconds(double value, double responseSeconds) {
  const double v = shaping::unitValue(value, kLengthDefault);
  if (v >= 1.0) return std::numeric_limits<double>::infinity();
  return std::max(kShortestLengthSeconds, std::max(responseSeconds, 0.0) * v * v);
}
inline double lengthValue(double seconds, double responseSeconds) {
  if (!(seconds < responseSeconds)) return 1.0;  // NaN and infinity too
  return responseTimeValue(seconds, responseSeconds);
}
inline std::string lengthText(double value, double responseSeconds) {
  const double seconds = lengthSeconds(value, responseSeconds);
  return std::isinf(seconds) ? "all" : timeText(seconds);
}

}  // namespace IRLib
