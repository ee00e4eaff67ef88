// What a response may cost before a load reads it: its length in seconds,
// its file's rate, the host rate it is converted to, and the host memory of
// every copy a load makes, all decided from the file's header.
//
// No shared state; callable from any thread (the engine's worker and its
// conversion helper call it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "irLib/WavFile.h"

namespace IRLib {

// The longest response the engine takes, in seconds at any rate: 300 s is
// the longest one tried.
constexpr std::uint32_t kLongestResponseSeconds = 300;
// File rates below this are no audio rate: 2000 frames at 1 Hz would become
// 96 M frames at 48 kHz.
constexpr std::uint32_t kLowestFileRate = 1000;
// The host rates the engine follows: every rate audio interfaces and hosts use.
constexpr std::uint32_t kLowestHostRate = 1000;
constexpr std::uint32_t kHighestHostRate = 768000;

// Empty when `rate` (frames per second, as the host gives it) is one to follow.
std::string hostRateRefusal(float rate);

// The largest sum of sample magnitudes of the paths that feed one output.
// Every value of that output's convolution with a full-scale input, inside
// the transforms too (the longest has 65536 points), stays below
// 65536 x 1e32, about 6.6e36, short of the float range (3.4e38).
constexpr double kLargestMagnitudeSum = 1e32;

// Empty when the response's channels (as the file has them, or converted;
// four are true stereo's LL, LR, RL, RR) keep every output within
// kLargestMagnitudeSum; otherwise "samples too large (magnitudes sum to
// 4.1e+37, at most 1e+32)"; "cancelled" once `cancel` is cancelled between
// two pieces of the sum.
std::string magnitudeRefusal(const std::vector<std::vector<float>>& channels,
                             const CancellationToken* cancel = nullptr);
// The same for interleaved samples of `channels` per frame.
std::string magnitudeRefusal(const std::vector<float>& interleaved, std::uint32_t channels,
                             const CancellationToken* cancel = nullptr);

// Bytes of host memory a load of a file with this header makes at most, at
// `toRate` (0: the file's rate): the interleaved samples as read (twice while
// the reader trims them), the channels split from them, and the converted
// paths (a mono file's two) with the head's and tail's copies of them.
std::uint64_t loadHostBytes(const SoundHeader& header, std::uint32_t toRate);
// The part of it that converting the channels read to `toRate` adds.
std::uint64_t preparedHostBytes(const SoundHeader& header, std::uint32_t toRate);

// Empty when the response fits: its file rate, its length in seconds and its
// host copies against `availableHostBytes` (0: not checked). Otherwise the
// one-line reason ("sample rate of 1 Hz, at least 1000 Hz", "too long
// (2000 s, at most 300 s)", "too large for this machine's memory").
std::string responseLimitRefusal(const SoundHeader& header, std::uint32_t toRate, std::uint64_t availableHostBytes);

// The same for a response already read and now converted to `toRate`: only
// the converted copies are counted against `availableHostBytes`.
std::string conversionRefusal(const SoundHeader& header, std::uint32_t toRate, std::uint64_t availableHostBytes);

// The memory the system could give a process now (MemAvailable); 0 when unknown.
std::uint64_t availableHostMemory();

}  // namespace IRLib
