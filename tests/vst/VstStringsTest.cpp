// Display texts: eight characters counting sign and point, digits cut.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/vst/VstConstants.h"
#include "platform/vst/VstStrings.h"

namespace {

struct FormatCase {
  float value;
  const char* text;
};

void PrintTo(const FormatCase& formatCase, std::ostream* out) {
  *out << formatCase.value << " -> \"" << formatCase.text << "\"";
}

std::string format(void (*formatter)(float, char*, VstInt32), float value,
                   VstInt32 maxLen = kVstMaxParamStrLen) {
  char text[64];
  std::memset(text, 'x', sizeof(text));
  formatter(value, text, maxLen);
  EXPECT_EQ(text[maxLen], 0) << "zero at index maxLen";
  EXPECT_EQ(text[maxLen + 1], 'x') << "nothing written past the limit";
  return text;
}

constexpr float kInfinity = std::numeric_limits<float>::infinity();

}  // namespace

class VstStringsFloat2String : public testing::TestWithParam<FormatCase> {};

TEST_P(VstStringsFloat2String, FormatsWithinEightCharacters) {
  const std::string text = format(float2string, GetParam().value);
  EXPECT_EQ(text, GetParam().text);
  EXPECT_LE(text.size(), 8u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VstStringsFloat2String,
    testing::Values(FormatCase{0.5f, "0.500000"}, FormatCase{12345.678f, "12345.67"},
                    FormatCase{0.0f, "0.000000"}, FormatCase{1.0f, "1.000000"},
                    FormatCase{-1.5f, "-1.50000"}, FormatCase{2.0f / 3.0f, "0.666666"},
                    FormatCase{std::nextafter(1.0f, 0.0f), "0.999999"},
                    FormatCase{99.99999f, "99.99999"}, FormatCase{-0.0000001f, "-0.00000"},
                    FormatCase{1234567.0f, "1234567"}, FormatCase{-1234567.0f, "-1234567"},
                    FormatCase{12345678.0f, "12345678"}, FormatCase{123456792.0f, "Huge!"},
                    FormatCase{-12345678.0f, "-Huge!"},
                    FormatCase{std::numeric_limits<float>::max(), "Huge!"},
                    FormatCase{std::numeric_limits<float>::quiet_NaN(), "nan"},
                    FormatCase{kInfinity, "inf"}, FormatCase{-kInfinity, "-inf"}));

class VstStringsDB2String : public testing::TestWithParam<FormatCase> {};

TEST_P(VstStringsDB2String, FormatsDecibels) { EXPECT_EQ(format(dB2string, GetParam().value), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Table, VstStringsDB2String,
    testing::Values(FormatCase{1.0f, "0.000000"}, FormatCase{0.5f, "-6.02059"},
                    FormatCase{10.0f, "20.00000"}, FormatCase{2.0f, "6.020599"},
                    FormatCase{0.0f, "-oo"}, FormatCase{-0.0f, "-oo"}, FormatCase{-1.0f, "-oo"},
                    FormatCase{-kInfinity, "-oo"}, FormatCase{1e30f, "600.0000"},
                    FormatCase{std::numeric_limits<float>::denorm_min(), "-897.069"},
                    FormatCase{kInfinity, "inf"},
                    FormatCase{std::numeric_limits<float>::quiet_NaN(), "nan"}));

TEST(VstStrings, ShortLimitsCutTheText) {
  EXPECT_EQ(format(float2string, 0.5f, 3), "0.5");
  EXPECT_EQ(format(dB2string, 0.0f, 2), "-o");
  EXPECT_EQ(format(float2string, 0.5f, 0), "");
}

TEST(VstStrings, BoundedCopyStopsAtSourceOrLimit) {
  char text[12];
  std::memset(text, 'x', sizeof(text));
  vst_strncpy(text, "Quillmere!", 8);
  EXPECT_STREQ(text, "Quillmer");
  EXPECT_EQ(text[9], 'x');
  vst_strncpy(text, "ab", 8);
  EXPECT_STREQ(text, "ab");
  vst_strncpy(text, nullptr, 8);
  EXPECT_STREQ(text, "");
}
