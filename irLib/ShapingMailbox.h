// IRLib::ShapingMailbox: the shaping controls' newest audible values, from
// any thread to the engine: the wet path reads its settings at the start of
// every block, the worker compares the response's settings with the ones it
// plays and rebuilds when they differ. Also the loaded response's duration,
// which the time controls' texts need.
//
// Thread contract: post, setResponseSeconds and every reader on any thread,
// at once, without a lock, a system call or an allocation (relaxed atomics:
// each value is read whole, the newest wins).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "irLib/ParameterTable.h"
#include "irLib/ShapingSettings.h"

namespace IRLib {

class ShapingMailbox {
 public:
  ShapingMailbox() {
    for (std::int32_t i = 0; i < kShapingCount; ++i) slot(kLevelCount + i).store(controlRow(kLevelCount + i).defaultValue);
  }

  // Indices of other controls are dropped.
  void post(std::int32_t index, float value) {
    if (index < kLevelCount || !isParameterIndex(index)) return;
    slot(index).store(value, std::memory_order_relaxed);
    if (controlRow(index).target == ControlTarget::responseBuild) responseChanges.fetch_add(1, std::memory_order_release);
  }
  // Counts the response controls' posts: read before shapingSettings, it
  // tells a consumer which posts the settings it read hold at least.
  std::uint64_t responsePosts() const { return responseChanges.load(std::memory_order_acquire); }
  float value(std::int32_t index) const { return slot(index).load(std::memory_order_relaxed); }

  WetSettings wetSettings() const {
    WetSettings settings;
    settings.preDelaySeconds = preDelaySeconds(value(kPreDelay));
    settings.lowCutHertz = lowCutHertz(value(kLowCut));
    settings.highCutHertz = highCutHertz(value(kHighCut));
    settings.width = widthRatio(value(kWidth));
    return settings;
  }
  ShapingSettings shapingSettings() const {
    return ShapingSettings{value(kStart), value(kLength), value(kFadeIn), value(kFadeOut), value(kStretch),
                           value(kReverse)};
  }

  void setResponseSeconds(double seconds) { responseDuration.store(seconds, std::memory_order_relaxed); }
  // 0 while nothing is loaded.
  double responseSeconds() const { return responseDuration.load(std::memory_order_relaxed); }

 private:
  std::atomic<float>& slot(std::int32_t index) { return values[static_cast<std::size_t>(index - kLevelCount)]; }
  const std::atomic<float>& slot(std::int32_t index) const {
    return values[static_cast<std::size_t>(index - kLevelCount)];
  }

  std::array<std::atomic<float>, kShapingCount> values;
  std::atomic<double> responseDuration{0.0};
  std::atomic<std::uint64_t> responseChanges{0};
};

}  // namespace IRLib
