// The editor's arithmetic, without a display: slider scale and inversion,
// the parameter message's value and its echo, the GPU load average, the
// memory text and the device list rules.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "editor/EditorLogic.h"

namespace {

using namespace editor;

struct SliderCase {
  float value;
  bool vertical;
  int position;
};

class EditorLogicSliderScale : public ::testing::TestWithParam<SliderCase> {};

TEST_P(EditorLogicSliderScale, ValueGivesPositionClampedAndInvertedWhenVertical) {
  const SliderCase& c = GetParam();
  EXPECT_EQ(sliderPositionFromValue(c.value, c.vertical), c.position);
}

constexpr float kInfinity = std::numeric_limits<float>::infinity();
INSTANTIATE_TEST_SUITE_P(
    Values, EditorLogicSliderScale,
    ::testing::Values(SliderCase{1.0f, false, 10000}, SliderCase{1.0f, true, 0}, SliderCase{0.25f, false, 2500},
                      SliderCase{0.25f, true, 7500}, SliderCase{0.4321f, false, 4320}, SliderCase{0.0f, true, 10000},
                      // Values a chunk or a host may bring: shown clamped, never undefined.
                      SliderCase{std::nanf(""), false, 0}, SliderCase{kInfinity, false, 10000},
                      SliderCase{-kInfinity, true, 10000}, SliderCase{-0.5f, false, 0}, SliderCase{1e30f, true, 0},
                      SliderCase{2.0f, false, 10000}));

TEST(EditorLogicParameterMessage, ScalesByTenThousandTruncatingAndSaturates) {
  EXPECT_EQ(parameterMessageValue(0.25f), 2500);
  EXPECT_EQ(parameterMessageValue(0.4321f), 4320);  // 4320.99998 is cut, not rounded
  EXPECT_EQ(parameterMessageValue(1.0f), 10000);
  EXPECT_EQ(parameterMessageValue(0.0f), 0);
  EXPECT_EQ(parameterMessageValue(-0.00001f), 0);
  EXPECT_EQ(parameterMessageValue(std::nanf("")), 0);
  EXPECT_EQ(parameterMessageValue(1e30f), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(parameterMessageValue(-kInfinity), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(sliderPositionFromScaled(std::numeric_limits<std::int32_t>::min(), true), 10000);
}

TEST(EditorLogicSliderEcho, UserMoveComesBackWithinOneStep) {
  // A move goes out as position / 10000 and comes back as value x 10000
  // truncated: at most one step below where the user left the slider.
  for (bool vertical : {false, true}) {
    for (int position = 0; position <= kSliderRange; ++position) {
      const float value = valueFromSliderPosition(position, vertical);
      const int echo = sliderPositionFromScaled(parameterMessageValue(value), vertical);
      ASSERT_LE(std::abs(echo - position), 1) << "position " << position << " vertical " << vertical;
    }
  }
  EXPECT_FLOAT_EQ(valueFromSliderPosition(2500, false), 0.25f);
  EXPECT_FLOAT_EQ(valueFromSliderPosition(7500, true), 0.25f);
}

TEST(EditorLogicGpuUsageMeter, AverageWeighsTheNewFigureNinetyPercent) {
  // 20000 us per 4096-frame block at 44100 Hz: blockMs 92.8798, load 21.5332.
  GpuUsageMeter meter;
  meter.update(20000, 4096, 44100.0f);
  EXPECT_NEAR(meter.average(), 19.3799f, 1e-3f);
  EXPECT_EQ(meter.text(), "19%");
  meter.update(20000, 4096, 44100.0f);
  EXPECT_NEAR(meter.average(), 21.3179f, 1e-3f);
  EXPECT_EQ(meter.text(), "21%");
  for (int tick = 0; tick < 10; ++tick) meter.update(20000, 4096, 44100.0f);
  EXPECT_EQ(meter.text(), "21%");
  meter.reset();
  EXPECT_EQ(meter.text(), "0%");
}

TEST(EditorLogicGpuUsageMeter, NoBlockOrNoSampleRateGivesZeroNotGarbage) {
  GpuUsageMeter meter;
  meter.update(20000, 0, 44100.0f);  // no impulse response loaded yet
  EXPECT_EQ(meter.text(), "0%");
  meter.update(20000, 4096, 0.0f);  // a host that reports no rate
  EXPECT_TRUE(std::isfinite(meter.average()));
  EXPECT_EQ(meter.text(), "0%");
}

TEST(EditorLogicGpuRamText, UsedMegabytesAndPercentOfTheDevice) {
  EXPECT_EQ(formatGpuRam(1048576, 1024), "1.0MB - 0%");
  EXPECT_EQ(formatGpuRam(0, 1024), "0.0MB - 0%");
  EXPECT_EQ(formatGpuRam(static_cast<std::size_t>(96.5 * 1048576), 1024), "96.5MB - 9%");
  EXPECT_EQ(formatGpuRam(512 * 1048576ull, 1024), "512.0MB - 50%");
  // No device memory known (no usable device was probed).
  EXPECT_EQ(formatGpuRam(1048576, 0), "1.0MB - n/a");
}

DeviceRecord device(const char* name, std::uint64_t megabytes, bool emulation = false, bool readable = true) {
  DeviceRecord record;
  record.readable = readable;
  record.emulation = emulation;
  record.name = name;
  record.totalGlobalMem = megabytes << 20;
  return record;
}

bool countOf(int devices, int& count) {
  count = devices;
  return true;
}

TEST(EditorLogicDeviceList, KeepsDeviceOrderAndIndexes) {
  std::vector<DeviceListItem> items;
  ASSERT_TRUE(buildDeviceList([](int& count) { return countOf(2, count); },
                              [](int index) { return index == 0 ? device("B", 1024) : device("A", 2048); }, items));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].text, "B - 1024 MB Ram");
  EXPECT_EQ(items[0].deviceIndex, 0);
  EXPECT_EQ(items[1].text, "A - 2048 MB Ram");
  EXPECT_EQ(items[1].deviceIndex, 1);
  EXPECT_EQ(listPositionOfDevice(items, 1), 1);
}

TEST(EditorLogicDeviceList, SkippedDevicesDoNotShiftTheIndexes) {
  std::vector<DeviceListItem> items;
  ASSERT_TRUE(buildDeviceList([](int& count) { return countOf(4, count); },
                              [](int index) {
                                if (index == 0) return device("Emulation", 0, true);
                                if (index == 2) return device("", 0, false, false);
                                return device(index == 1 ? "One" : "Three", 512);
                              },
                              items));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].deviceIndex, 1);
  EXPECT_EQ(items[1].deviceIndex, 3);
  EXPECT_EQ(listPositionOfDevice(items, 3), 1);  // selected by index, not by position
  EXPECT_EQ(listPositionOfDevice(items, 0), -1);
  EXPECT_EQ(listPositionOfDevice(items, 2), -1);
}

TEST(EditorLogicDeviceList, NoUsableDeviceGivesThePlaceholderThatSelectsNothing) {
  std::vector<DeviceListItem> items;
  ASSERT_TRUE(buildDeviceList([](int& count) { return countOf(1, count); },
                              [](int) { return device("Emulation", 0, true); }, items));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].text, "<no CUDA device available>");
  EXPECT_EQ(items[0].deviceIndex, kNoDeviceItem);
  EXPECT_EQ(listPositionOfDevice(items, 0), -1);
  EXPECT_EQ(listPositionOfDevice(items, kNoDeviceItem), -1);
}

TEST(EditorLogicDeviceList, UnreadableCountLeavesTheListEmpty) {
  std::vector<DeviceListItem> items{{"stale", 0}};
  EXPECT_FALSE(buildDeviceList([](int&) { return false; }, [](int) { return device("X", 1); }, items));
  EXPECT_TRUE(items.empty());
}

}  // namespace
