// Deterministic test material of the benchmark: stereo decaying-noise impulse
// responses, stereo noise input, and a 32-bit float WAV writer.
//
// Both signals are white noise through a two-tap average, which puts a zero
// at the Nyquist frequency: the engine leaves the Nyquist bin out of its
// products by design while a full-band peer keeps it, so band-limited
// material lets every peer be compared with one tight tolerance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

constexpr unsigned kSampleRate = 48000;

using StereoSignal = std::vector<std::vector<float>>;  // [channel][frame]

// `seconds` of decaying noise per channel (down 60 dB at the end), scaled to
// unit energy so that the wet signal stays at the level of its input.
StereoSignal makeDecayingNoise(double seconds, std::uint32_t seed);

// `frames` of noise at about -12 dBFS.
StereoSignal makeNoiseInput(std::size_t frames, std::uint32_t seed);

// Interleaved IEEE-float stereo file at kSampleRate; false when it cannot be
// written completely.
bool writeFloatWav(const std::string& path, const StereoSignal& signal);

}  // namespace bench
