// How the editor shows and steps the levels: the readout text, the value a
// double click goes back to and the steps of keys and wheel. Free of windows
// so that the rules can be checked without a display, and one place to read
// them from a table of controls later.
#pragma once

#include <string>

namespace editor {

// "-6.0 dB"; "-inf dB" for silence (0, negative or NaN).
std::string levelText(float value);

// The level a control goes back to: unity gain, what a new effect starts with.
float levelDefault(int parameterIndex);

// Slider steps in positions of the 0..kSliderRange scale: an arrow press or
// wheel notch moves 1 % of the range (a few pixels and a readout change),
// with Shift held a tenth of that; Page Up/Down a tenth of the range.
constexpr int kLineStep = 100;
constexpr int kFineStep = 10;
constexpr int kPageStep = 1000;

}  // namespace editor
