// The host's controls: one row each, in index order. The effect's parameter
// texts, the settings record, the editor's sliders, the tools' chunk options
// and the engine's mix levels are all sized from and checked against this
// table, so a control is one row here plus the code that gives it its sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "irLib/ShapingControls.h"

namespace IRLib {

enum ParameterIndex : std::int32_t {
  kDryVol = 0,
  kWetVol = 1,
  kInVol = 2,
  kOutVol = 3,
  kPreDelay = 4,
  kStart = 5,
  kLength = 6,
  kFadeIn = 7,
  kFadeOut = 8,
  kStretch = 9,
  kReverse = 10,
  kLowCut = 11,
  kHighCut = 12,
  kWidth = 13,
  kParameterCount = 14
};
// The levels come first; they alone live in the 1044-byte settings record
// (the shaping controls travel in the chunk's extension).
constexpr std::int32_t kLevelCount = 4;
constexpr std::int32_t kShapingCount = kParameterCount - kLevelCount;

// How a control's stored value reads in a host's display field.
enum class DisplayRule : std::uint8_t {
  decibels,      // a linear gain shown in dB ("-oo" at 0)
  preDelay,      // 0-500 ms ("20 ms")
  responseTime,  // a time within the loaded response ("120 ms", "1.25 s")
  length,        // as responseTime, "all" at the top
  stretch,       // 50-200 % ("110 %")
  onOff,         // "off" / "on"
  lowCut,        // "off", 20 Hz-1 kHz
  highCut,       // 1-20 kHz, "off"
  width,         // 0-200 %
};

// Where a change of the control is heard.
enum class ControlTarget : std::uint8_t {
  dryPath,        // the dry signal only
  wetPaths,       // the head's and the tail's convolved signal
  allPaths,       // dry, head and tail alike
  wetSignal,      // the convolved signal on its way to the mix (pre-delay, cuts, width)
  responseBuild,  // a new response is prepared off the audio thread and swapped in
};

struct ControlRow {
  ParameterIndex index;
  const char* name;        // what hosts show and save automation under
  const char* label;       // the unit hosts show beside the value
  const char* toolOption;  // the long option of the tools' chunk builders
  const char* editorLabel;  // the caption of the control's slider in the editor
  float minimum;           // the audible range: stored values outside it are clamped for the audio
  float maximum;
  float defaultValue;
  DisplayRule display;
  ControlTarget target;
};

constexpr ControlRow kControls[] = {
    {kDryVol, "DryVol", "dB", "dry", "Dry Volume", 0.0f, 1.0f, 1.0f, DisplayRule::decibels, ControlTarget::dryPath},
    {kWetVol, "WetVol", "dB", "wet", "Wet Volume", 0.0f, 1.0f, 1.0f, DisplayRule::decibels, ControlTarget::wetPaths},
    {kInVol, "InVol", "dB", "in", "In", 0.0f, 1.0f, 1.0f, DisplayRule::decibels, ControlTarget::allPaths},
    {kOutVol, "OutVol", "dB", "out", "Out", 0.0f, 1.0f, 1.0f, DisplayRule::decibels, ControlTarget::allPaths},
    // The shaping controls' texts carry their unit, so their label is empty.
    {kPreDelay, "PreDelay", "", "pre-delay", "Pre-delay", 0.0f, 1.0f, kPreDelayDefault, DisplayRule::preDelay,
     ControlTarget::wetSignal},
    {kStart, "Start", "", "start", "Start", 0.0f, 1.0f, kStartDefault, DisplayRule::responseTime,
     ControlTarget::responseBuild},
    {kLength, "Length", "", "length", "Length", 0.0f, 1.0f, kLengthDefault, DisplayRule::length,
     ControlTarget::responseBuild},
    {kFadeIn, "FadeIn", "", "fade-in", "Fade in", 0.0f, 1.0f, kFadeDefault, DisplayRule::responseTime,
     ControlTarget::responseBuild},
    {kFadeOut, "FadeOut", "", "fade-out", "Fade out", 0.0f, 1.0f, kFadeDefault, DisplayRule::responseTime,
     ControlTarget::responseBuild},
    {kStretch, "Stretch", "", "stretch", "Stretch", 0.0f, 1.0f, kStretchDefault, DisplayRule::stretch,
     ControlTarget::responseBuild},
    {kReverse, "Reverse", "", "reverse", "Reverse", 0.0f, 1.0f, kReverseDefault, DisplayRule::onOff,
     ControlTarget::responseBuild},
    {kLowCut, "LowCut", "", "low-cut", "Low cut", 0.0f, 1.0f, kLowCutDefault, DisplayRule::lowCut,
     ControlTarget::wetSignal},
    {kHighCut, "HighCut", "", "high-cut", "High cut", 0.0f, 1.0f, kHighCutDefault, DisplayRule::highCut,
     ControlTarget::wetSignal},
    {kWidth, "Width", "", "width", "Width", 0.0f, 1.0f, kWidthDefault, DisplayRule::width, ControlTarget::wetSignal},
};

static_assert(std::size(kControls) == std::size_t{kParameterCount}, "one row per control");

constexpr bool rowsInIndexOrder() {
  for (std::size_t i = 0; i < std::size(kControls); ++i)
    if (kControls[i].index != static_cast<ParameterIndex>(i)) return false;
  return true;
}
static_assert(rowsInIndexOrder(), "row i is control i");

constexpr bool defaultsInRange() {
  for (const ControlRow& row : kControls)
    if (!(row.minimum <= row.defaultValue && row.defaultValue <= row.maximum)) return false;
  return true;
}
static_assert(defaultsInRange(), "every default lies in its control's range");

constexpr bool levelsFirst() {
  for (const ControlRow& row : kControls)
    if ((row.display == DisplayRule::decibels) != (row.index < kLevelCount)) return false;
  return true;
}
static_assert(levelsFirst(), "the record's levels are controls 0 .. kLevelCount - 1");

constexpr bool isParameterIndex(std::int32_t index) { return index >= 0 && index < kParameterCount; }
constexpr bool isLevelIndex(std::int32_t index) { return index >= 0 && index < kLevelCount; }

// The row of a valid index.
constexpr const ControlRow& controlRow(std::int32_t index) { return kControls[index]; }

// The value the audio gets for a stored value: hosts and chunks hand in NaN,
// infinities and values like 1e30, which would reach the output (and stay in
// the engine's history for the impulse response's length). The stored value
// is kept as given so that the host's project round-trips.
constexpr float audibleValue(const ControlRow& row, float value) {
  if (!(value > row.minimum)) return row.minimum;  // NaN too
  return value < row.maximum ? value : row.maximum;
}

}  // namespace IRLib
