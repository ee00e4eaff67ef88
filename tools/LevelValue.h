// Levels as musicians write them: a linear gain from 0 to 1, or decibels
// from -inf dB to 0 dB ("-6dB", "-6 dB", "-inf", "0 dB").
#pragma once

#include <string>

namespace quillmere {

// False with a reason naming the accepted range for anything else.
bool parseLevel(const std::string& text, float& level, std::string& error);

// A gain in decibels ("-3", "-3dB", "+6 dB") within minimum..maximum dB, as
// a linear factor; false with a reason naming the range.
bool parseGainDecibels(const std::string& text, double minimumDecibels, double maximumDecibels, double& factor,
                       std::string& error);

}  // namespace quillmere
