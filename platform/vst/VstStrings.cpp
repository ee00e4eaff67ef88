#include "platform/vst/VstStrings.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kDisplayBudget = 8;

// Exact decimal digits of a float's value with no rounding that can reach the
// eighth significant place: printf prints the exact binary value, and 60
// fractional digits cover every float of this range completely.
constexpr int kExactFractionDigits = 60;

void formatFinite(double magnitude, bool negative, char* out) {
  char digits[128];
  std::snprintf(digits, sizeof(digits), "%.*f", kExactFractionDigits, magnitude);
  const char* point = std::strchr(digits, '.');
  const int integerDigits = static_cast<int>(point - digits);
  const int sign = negative ? 1 : 0;
  if (sign + integerDigits > kDisplayBudget) {
    std::strcpy(out, negative ? "-Huge!" : "Huge!");
    return;
  }
  const int room = kDisplayBudget - sign - integerDigits;  // for point and fraction
  int length = 0;
  if (negative) out[length++] = '-';
  std::memcpy(out + length, digits, static_cast<std::size_t>(integerDigits));
  length += integerDigits;
  if (room >= 2) {
    out[length++] = '.';
    std::memcpy(out + length, point + 1, static_cast<std::size_t>(room - 1));
    length += room - 1;
  }
  out[length] = 0;
}

}  // namespace

void vst_strncpy(char* dest, const char* source, VstInt32 maxLen) {
  if (!dest || maxLen < 0) return;
  const std::size_t limit = static_cast<std::size_t>(maxLen);
  std::size_t i = 0;
  if (source) {
    for (; i < limit && source[i] != 0; ++i) dest[i] = source[i];
  }
  for (; i <= limit; ++i) dest[i] = 0;
}

void float2string(float value, char* text, VstInt32 maxLen) {
  char formatted[kDisplayBudget + 1];
  if (std::isnan(value)) {
    std::strcpy(formatted, "nan");
  } else if (std::isinf(value)) {
    std::strcpy(formatted, value < 0 ? "-inf" : "inf");
  } else {
    const double exact = static_cast<double>(value);
    formatFinite(std::fabs(exact), exact < 0.0, formatted);
  }
  vst_strncpy(text, formatted, maxLen);
}

void dB2string(float value, char* text, VstInt32 maxLen) {
  if (value <= 0.0f) {
    vst_strncpy(text, "-oo", maxLen);
    return;
  }
  float2string(static_cast<float>(20.0 * std::log10(static_cast<double>(value))), text, maxLen);
}
