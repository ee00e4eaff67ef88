// The engine's state as Quillmere answers it to hosts and tools through
// effVendorSpecific: index kEngineStatusTag, value the byte size of the
// caller's EngineStatus, ptr to it. The answer is 1 when the record was
// filled, 0 otherwise (another plug-in, or a smaller record). Layout:
// little-endian, fixed size, no pointers, so a host can copy it as bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/vst/AEffect.h"

constexpr VstInt32 kEngineStatusTag = fourCharCode('Q', 'm', 'S', 't');
constexpr std::size_t kEngineReasonSize = 256;

enum EngineStatusState : std::int32_t {
  kEngineNoDevice = 0,  // no usable CUDA device: audio passes through
  kEngineEmpty = 1,     // no load asked for yet: audio passes through
  kEngineLoaded = 2,    // the last load succeeded: audio is convolved
  kEngineRefused = 3,   // the last load was refused: after a restore audio passes through,
                        // after the user's own load the previous response plays on
};

struct EngineStatus {
  std::int32_t state;                 // an EngineStatusState
  std::int32_t deviceIndex;           // device of the last load asked for
  char reason[kEngineReasonSize];     // why the last load was refused, zero-terminated
};

static_assert(sizeof(EngineStatus) == 8 + kEngineReasonSize, "no padding in the status");
static_assert(std::is_trivially_copyable<EngineStatus>::value, "status is plain bytes");
