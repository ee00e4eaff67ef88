// The engine's two latency modes: the one name for "zero latency" in the
// engine, the settings and the editor.
#pragma once

#include <cstdint>

namespace IRLib {

enum class LatencyMode : std::uint32_t {
  engineBlocks = 0,  // the engine's latency of two blocks: kInitialDelay samples
  zero = 1,          // the head convolved in the callback, the tail on the device
};

}  // namespace IRLib
