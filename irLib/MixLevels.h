// IRLib::MixLevels: the four levels as the engine applies them, and
// MixLevelMailbox, which hands them from any thread to the engine.
//
// The gains' order: the input level before the convolution (so samples
// already inside keep the level they entered with), dry and wet after it,
// the output level last:
//   out = output x (dry x in' + wet x wetScale x (response * in')), in' = input x in.
//
// Thread contract (MixLevelMailbox): post from any thread, at once, without a
// lock, a system call or an allocation (one relaxed store and one release
// read-modify-write); current from any thread; takeChanges from one consumer
// thread at a time (the engine's worker). A value posted before a consumer
// takes the changes is what it gets; values posted meanwhile are never lost,
// the newest of each level wins.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "irLib/ParameterTable.h"

namespace IRLib {

struct MixLevels {
  float dry = controlRow(kDryVol).defaultValue;
  float wet = controlRow(kWetVol).defaultValue;
  float input = controlRow(kInVol).defaultValue;
  float output = controlRow(kOutVol).defaultValue;

  // The level of control `index` (one of the four above).
  float& operator[](std::int32_t index) {
    return index == kDryVol ? dry : index == kWetVol ? wet : index == kInVol ? input : output;
  }
  float operator[](std::int32_t index) const { return const_cast<MixLevels&>(*this)[index]; }
};
static_assert(kLevelCount == 4, "MixLevels holds the four level controls");

// Bit i: control i changed since the consumer last took the changes.
using LevelChangeMask = std::uint32_t;

class MixLevelMailbox {
 public:
  MixLevelMailbox() {
    const MixLevels defaults;
    for (std::int32_t i = 0; i < kLevelCount; ++i) values[static_cast<std::size_t>(i)].store(defaults[i]);
  }

  // Indices of other controls are dropped.
  void post(std::int32_t index, float value) {
    if (!isLevelIndex(index)) return;
    values[static_cast<std::size_t>(index)].store(value, std::memory_order_relaxed);
    changed.fetch_or(LevelChangeMask{1} << index, std::memory_order_release);
  }

  // The newest value of every level.
  MixLevels current() const {
    MixLevels levels;
    for (std::int32_t i = 0; i < kLevelCount; ++i)
      levels[i] = values[static_cast<std::size_t>(i)].load(std::memory_order_relaxed);
    return levels;
  }

  // Writes the levels changed since the last call into `levels`; returns
  // which ones (0 when none).
  LevelChangeMask takeChanges(MixLevels& levels) {
    const LevelChangeMask mask = changed.exchange(0, std::memory_order_acquire);
    for (std::int32_t i = 0; i < kLevelCount; ++i)
      if (mask & (LevelChangeMask{1} << i))
        levels[i] = values[static_cast<std::size_t>(i)].load(std::memory_order_relaxed);
    return mask;
  }

 private:
  std::array<std::atomic<float>, kLevelCount> values;
  std::atomic<LevelChangeMask> changed{0};
};

}  // namespace IRLib
