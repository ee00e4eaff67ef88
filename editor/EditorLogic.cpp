#include "editor/EditorLogic.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace editor {

std::int32_t parameterMessageValue(float value) {
  const double scaled = static_cast<double>(value) * kSliderScale;
  if (std::isnan(scaled)) return 0;
  constexpr double kLowest = std::numeric_limits<std::int32_t>::min();
  constexpr double kHighest = std::numeric_limits<std::int32_t>::max();
  if (scaled <= kLowest) return std::numeric_limits<std::int32_t>::min();
  if (scaled >= kHighest) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(scaled);
}

int sliderPositionFromScaled(std::int64_t scaled, bool vertical) {
  const std::int64_t clamped = scaled < 0 ? 0 : scaled > kSliderRange ? kSliderRange : scaled;
  return static_cast<int>(vertical ? kSliderRange - clamped : clamped);
}

int sliderPositionFromValue(float value, bool vertical) {
  return sliderPositionFromScaled(parameterMessageValue(value), vertical);
}

float valueFromSliderPosition(int position, bool vertical) {
  const int scaled = vertical ? kSliderRange - position : position;
  return static_cast<float>(scaled / kSliderScale);
}

void GpuUsageMeter::update(std::uint32_t blockMicros, std::uint32_t blockSize, float sampleRate) {
  float load = 0.0f;
  if (blockSize != 0) {
    const float blockMs = static_cast<float>(blockSize * 1000.0 / sampleRate);
    load = static_cast<float>(blockMicros / 10) / blockMs;
  }
  // A host reporting no sample rate would make the figure infinite; it
  // must not poison the average for the rest of the editor's life.
  if (!std::isfinite(load)) load = 0.0f;
  m_average = m_average + (load - m_average) * 0.9f;
}

std::string GpuUsageMeter::text() const {
  constexpr float kLargestShown = 4.0e9f;
  const float shown = std::isfinite(m_average) ? std::fmin(std::fmax(m_average, 0.0f), kLargestShown) : 0.0f;
  char text[16];
  std::snprintf(text, sizeof text, "%u%%", static_cast<unsigned>(shown));
  return text;
}

std::string formatGpuRam(std::size_t totalMemoryUsage, std::uint32_t deviceMemoryMB) {
  const float used = static_cast<float>(static_cast<double>(totalMemoryUsage >> 10) * (1.0 / 1024.0));
  char text[64];
  if (deviceMemoryMB == 0) {
    std::snprintf(text, sizeof text, "%.1fMB - n/a", used);
  } else {
    const double percent = static_cast<double>(used) * 100.0 / static_cast<double>(deviceMemoryMB);
    std::snprintf(text, sizeof text, "%.1fMB - %.0f%%", used, percent);
  }
  return text;
}

bool buildDeviceList(const std::function<bool(int&)>& deviceCount,
                     const std::function<DeviceRecord(int)>& deviceRecord, std::vector<DeviceListItem>& items) {
  items.clear();
  int count = 0;
  if (!deviceCount(count)) return false;
  for (int index = 0; index < count; ++index) {
    const DeviceRecord record = deviceRecord(index);
    if (!record.readable || record.emulation) continue;
    char text[512];
    std::snprintf(text, sizeof text, "%s - %u MB Ram", record.name.c_str(),
                  static_cast<unsigned>(record.totalGlobalMem >> 20));
    items.push_back(DeviceListItem{text, index});
  }
  if (items.empty()) items.push_back(DeviceListItem{kNoDeviceText, kNoDeviceItem});
  return true;
}

int listPositionOfDevice(const std::vector<DeviceListItem>& items, std::int32_t deviceIndex) {
  if (deviceIndex == kNoDeviceItem) return -1;
  for (std::size_t position = 0; position < items.size(); ++position)
    if (items[position].deviceIndex == deviceIndex) return static_cast<int>(position);
  return -1;
}

}  // namespace editor
