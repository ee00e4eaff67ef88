// Deterministic test material of the benchmark: stereo decaying-noise impulse
// responses, stereo noise input, and a 32-bit float WAV writer. Both are
// white noise, with energy up to the Nyquist frequency, so that a convolver
// that drops any part of the band differs from linear convolution.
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

// `frames` of noise at about -14 dBFS RMS.
StereoSignal makeNoiseInput(std::size_t frames, std::uint32_t seed);

// Interleaved IEEE-float stereo file at `rate`; false when it cannot be
// written completely.
bool writeFloatWav(const std::string& path, const StereoSignal& signal, unsigned rate = kSampleRate);

}  // namespace bench
