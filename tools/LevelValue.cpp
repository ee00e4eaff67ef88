#include "tools/LevelValue.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace quillmere {
namespace {

constexpr char kLevelRange[] = "0 to 1, or -inf dB to 0 dB";

// The text without a trailing "dB" (any case, blanks before it allowed);
// `hadUnit` says whether it was there.
std::string withoutDecibelUnit(const std::string& text, bool& hadUnit) {
  hadUnit = text.size() >= 2 && strcasecmp(text.c_str() + text.size() - 2, "db") == 0;
  if (!hadUnit) return text;
  std::string number = text.substr(0, text.size() - 2);
  while (!number.empty() && number.back() == ' ') number.pop_back();
  return number;
}

// A whole number text; strtod takes "inf" and "-inf" too.
bool parseNumber(const std::string& text, double& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return errno == 0 && end != text.c_str() && *end == 0 && !std::isnan(value);
}

}  // namespace

bool parseLevel(const std::string& text, float& level, std::string& error) {
  bool decibels = false;
  const std::string number = withoutDecibelUnit(text, decibels);
  double value = 0.0;
  const bool parsed = parseNumber(number, value);
  // "-inf" alone can only mean decibels: a gain is never negative.
  if (parsed && std::isinf(value) && value < 0.0) decibels = true;
  if (!parsed || (decibels ? value > 0.0 : !(value >= 0.0 && value <= 1.0))) {
    error = "level must be " + std::string(kLevelRange) + ": " + text;
    return false;
  }
  level = static_cast<float>(decibels ? std::pow(10.0, value / 20.0) : value);
  if (decibels && value == 0.0) level = 1.0f;
  return true;
}

bool parseGainDecibels(const std::string& text, double minimumDecibels, double maximumDecibels, double& factor,
                       std::string& error) {
  bool unit = false;
  double value = 0.0;
  if (!parseNumber(withoutDecibelUnit(text, unit), value) || !(value >= minimumDecibels && value <= maximumDecibels)) {
    char range[64];
    std::snprintf(range, sizeof range, "%g dB to %+g dB", minimumDecibels, maximumDecibels);
    error = "gain must be " + std::string(range) + ": " + text;
    return false;
  }
  factor = std::pow(10.0, value / 20.0);
  return true;
}

}  // namespace quillmere
