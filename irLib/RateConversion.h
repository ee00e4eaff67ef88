// Sample-rate conversion, and stretching in time, of impulse responses with
// libsoxr: very high quality, linear phase, so the direct sound stays at time
// zero and the level is kept.
//
// No shared state; may run on any thread (it allocates: never the audio one).
#pragma once

#include <cstdint>
#include <vector>

#include "irLib/CancellationToken.h"

namespace IRLib {

// round(frames x toRate / fromRate), at least 1 for a non-empty input.
std::uint64_t convertedFrames(std::uint64_t frames, std::uint32_t fromRate, std::uint32_t toRate);

// One channel from fromRate to toRate, in pieces. False when the library
// fails, a rate is 0 or `cancel` (optional) is cancelled between two pieces;
// `out` then holds nothing of use.
bool convertRate(const std::vector<float>& in, std::uint32_t fromRate, std::uint32_t toRate, std::vector<float>& out,
                 const CancellationToken* cancel = nullptr);

// round(frames x factor), at least 1 for a non-empty input.
std::uint64_t stretchedFrames(std::uint64_t frames, double factor);

// One channel made `factor` times as long (2.0: every arrival twice as late,
// as in a room twice the size), through the same converter as convertRate.
// False when the library fails or the factor is not positive and finite.
bool stretchInTime(const std::vector<float>& in, double factor, std::vector<float>& out);

}  // namespace IRLib
