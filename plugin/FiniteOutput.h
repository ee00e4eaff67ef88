// The last step of the audio callback: no NaN or infinite sample leaves the
// plug-in. Each is replaced by 0.0 (silence), whatever made it: a host's
// input beyond the float range, or an overflow inside the engine. A host
// then hears a dropout instead of a stream that stays NaN, and the mixer
// after the plug-in never meets a non-finite sample.
//
// No shared state; real-time safe (no allocation, no system call).
#pragma once

#include <cstddef>

void replaceNonFiniteSamples(float* const* outputs, std::size_t channels, std::size_t frames);
