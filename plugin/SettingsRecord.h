// The state a host saves with its project: one contiguous block whose bytes
// are the settings chunk (four float32 levels, a zero-terminated path, an
// int32 device index; little-endian, no header).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "irLib/ParameterTable.h"

// The host's parameters; the first kLevelCount of them are the record's levels.
constexpr std::int32_t kParameterCount = IRLib::kParameterCount;
constexpr std::int32_t kLevelCount = IRLib::kLevelCount;
constexpr std::size_t kImpulseResponsePathSize = 1024;
// Fixed by the saved projects: a change of the parameter table that moves
// the record fails the size check below instead of changing the format.
constexpr std::int32_t kSettingsSize = 1044;

struct SettingsRecord {
  // Written by the audio and user-interface threads at once: access only
  // through loadParameterValue / storeParameterValue.
  float parameterValues[kLevelCount];
  char impulseResponsePath[kImpulseResponsePathSize];
  std::int32_t deviceIndex;
};

static_assert(sizeof(SettingsRecord) == static_cast<std::size_t>(kSettingsSize),
              "settings record size");
static_assert(offsetof(SettingsRecord, parameterValues) == 0, "levels at 0");
static_assert(offsetof(SettingsRecord, impulseResponsePath) == 16, "path at 16");
static_assert(offsetof(SettingsRecord, deviceIndex) == 1040, "device index at 1040");
static_assert(std::is_trivially_copyable<SettingsRecord>::value, "chunk is plain bytes");
static_assert(sizeof(float) == 4 && __atomic_always_lock_free(sizeof(float), 0),
              "a level is one lock-free 32-bit word");

// Each level stays whole under concurrent access; no ordering is needed.
inline float loadParameterValue(const float& slot) {
  float value;
  __atomic_load(&slot, &value, __ATOMIC_RELAXED);
  return value;
}

inline void storeParameterValue(float& slot, float value) {
  __atomic_store(&slot, &value, __ATOMIC_RELAXED);
}
