// The arithmetic of the editor, free of windows so that it can be checked
// without a display: the sliders' scale, the parameter message's value, the
// GPU load's running average, the memory text and the device list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace editor {

constexpr int kSliderRange = 10000;
constexpr double kSliderScale = 10000.0;

// value x 10000 truncated toward zero, for the parameter message. NaN gives
// 0 and values beyond the 32-bit range give its ends (never undefined).
std::int32_t parameterMessageValue(float value);
// The slider position showing a scaled value (as parameterMessageValue
// gives it), clamped to 0..10000 and inverted for a vertical slider.
int sliderPositionFromScaled(std::int64_t scaled, bool vertical);
int sliderPositionFromValue(float value, bool vertical);
// The parameter value a slider position stands for.
float valueFromSliderPosition(int position, bool vertical);

// The running average of the GPU load in percent.
class GpuUsageMeter {
 public:
  // One timer tick: blockMicros of the last engine block, blockSize in
  // frames (0 before the first load), the host's sample rate.
  void update(std::uint32_t blockMicros, std::uint32_t blockSize, float sampleRate);
  void reset() { m_average = 0.0f; }
  float average() const { return m_average; }
  // "19%": the average truncated toward zero.
  std::string text() const;

 private:
  float m_average = 0.0f;
};

// "96.5MB - 9%"; with no device memory known (0 MiB) "96.5MB - n/a".
std::string formatGpuRam(std::size_t totalMemoryUsage, std::uint32_t deviceMemoryMB);

struct DeviceListItem {
  std::string text;
  std::int32_t deviceIndex;  // kNoDeviceItem for the placeholder item
};
constexpr std::int32_t kNoDeviceItem = -1;
constexpr const char* kNoDeviceText = "<no CUDA device available>";

struct DeviceRecord {
  bool readable = false;
  bool emulation = false;
  std::string name;
  std::uint64_t totalGlobalMem = 0;
};

// The device list: readable, non-emulation devices in index order, each
// item keeping its device index; the placeholder item when none is left.
// False (and no items) when the device count cannot be read.
bool buildDeviceList(const std::function<bool(int&)>& deviceCount,
                     const std::function<DeviceRecord(int)>& deviceRecord, std::vector<DeviceListItem>& items);

// List position of a device index; -1 when the list does not hold it.
int listPositionOfDevice(const std::vector<DeviceListItem>& items, std::int32_t deviceIndex);

}  // namespace editor
