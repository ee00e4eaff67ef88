#include "irLib/ResponseLimits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "irLib/RateConversion.h"

namespace IRLib {
namespace {

// Samples summed between two checks of a cancellation: a close waits for
// one piece at most.
constexpr std::size_t kSamplesPerCheck = std::size_t{1} << 18;
constexpr const char* kCancelledReason = "cancelled";

constexpr std::uint64_t kSampleBytes = sizeof(float);
constexpr std::uint32_t kMonoChannels = 1;
constexpr std::uint32_t kStereoPaths = 2;
// The reader's interleaved samples, their trimmed copy and the split channels.
constexpr std::uint64_t kReadCopies = 3;
// The converted paths and the head's and tail's copies of them.
constexpr std::uint64_t kPreparedCopies = 2;
constexpr std::uint64_t kKibibyte = 1024;

std::uint32_t pathsOf(std::uint32_t channels) { return channels == kMonoChannels ? kStereoPaths : channels; }

}  // namespace

std::string hostRateRefusal(float rate) {
  if (!(rate >= static_cast<float>(kLowestHostRate)) || rate > static_cast<float>(kHighestHostRate)) {
    char text[96];
    std::snprintf(text, sizeof text, "host sample rate %.9g Hz outside %u to %u Hz", static_cast<double>(rate),
                  kLowestHostRate, kHighestHostRate);
    return text;
  }
  return std::string();
}

std::uint64_t preparedHostBytes(const SoundHeader& header, std::uint32_t toRate) {
  const std::uint32_t fromRate = header.sampleRate;
  const std::uint64_t converted =
      convertedFrames(header.frames, fromRate, fromRate != 0 && toRate != 0 ? toRate : fromRate);
  return kPreparedCopies * converted * pathsOf(header.channels) * kSampleBytes;
}

std::uint64_t loadHostBytes(const SoundHeader& header, std::uint32_t toRate) {
  return kReadCopies * header.frames * header.channels * kSampleBytes + preparedHostBytes(header, toRate);
}

namespace {

std::string lengthRefusal(const SoundHeader& header) {
  if (header.sampleRate < kLowestFileRate) {
    return "sample rate of " + std::to_string(header.sampleRate) + " Hz, at least " + std::to_string(kLowestFileRate) +
           " Hz";
  }
  // The length in seconds is the same at every rate the response is converted to.
  if (header.frames > std::uint64_t{kLongestResponseSeconds} * header.sampleRate) {
    const std::uint64_t seconds = (header.frames + header.sampleRate - 1) / header.sampleRate;
    return "too long (" + std::to_string(seconds) + " s, at most " + std::to_string(kLongestResponseSeconds) + " s)";
  }
  return std::string();
}

constexpr const char* kTooLargeForMemory = "too large for this machine's memory";

}  // namespace

std::string responseLimitRefusal(const SoundHeader& header, std::uint32_t toRate, std::uint64_t availableHostBytes) {
  std::string reason = lengthRefusal(header);
  if (reason.empty() && availableHostBytes != 0 && loadHostBytes(header, toRate) > availableHostBytes)
    reason = kTooLargeForMemory;
  return reason;
}

std::string conversionRefusal(const SoundHeader& header, std::uint32_t toRate, std::uint64_t availableHostBytes) {
  std::string reason = lengthRefusal(header);
  if (reason.empty() && availableHostBytes != 0 && preparedHostBytes(header, toRate) > availableHostBytes)
    reason = kTooLargeForMemory;
  return reason;
}

namespace {

constexpr std::size_t kTrueStereoPaths = 4;
constexpr std::size_t kOutputs = 2;

// Sums per channel, then per output: true stereo's paths c feed output c % 2.
std::string refusalForSums(const std::vector<double>& sums) {
  double largest = 0.0;
  if (sums.size() == kTrueStereoPaths) {
    for (std::size_t output = 0; output < kOutputs; ++output)
      largest = std::max(largest, sums[output] + sums[output + kOutputs]);
  } else {
    for (double sum : sums) largest = std::max(largest, sum);
  }
  if (largest <= kLargestMagnitudeSum) return std::string();
  char text[96];
  std::snprintf(text, sizeof text, "samples too large (magnitudes sum to %.2g, at most %.2g)", largest,
                kLargestMagnitudeSum);
  return text;
}

}  // namespace

std::string magnitudeRefusal(const std::vector<std::vector<float>>& channels, const CancellationToken* cancel) {
  std::vector<double> sums(channels.size(), 0.0);
  for (std::size_t c = 0; c < channels.size(); ++c) {
    const std::vector<float>& samples = channels[c];
    for (std::size_t first = 0; first < samples.size(); first += kSamplesPerCheck) {
      if (cancelRequested(cancel)) return kCancelledReason;
      const std::size_t end = std::min(samples.size(), first + kSamplesPerCheck);
      for (std::size_t i = first; i < end; ++i) sums[c] += std::fabs(static_cast<double>(samples[i]));
    }
  }
  return refusalForSums(sums);
}

std::string magnitudeRefusal(const std::vector<float>& interleaved, std::uint32_t channels,
                             const CancellationToken* cancel) {
  if (channels == 0) return std::string();
  std::vector<double> sums(channels, 0.0);
  for (std::size_t first = 0; first < interleaved.size(); first += kSamplesPerCheck) {
    if (cancelRequested(cancel)) return kCancelledReason;
    const std::size_t end = std::min(interleaved.size(), first + kSamplesPerCheck);
    for (std::size_t i = first; i < end; ++i) sums[i % channels] += std::fabs(static_cast<double>(interleaved[i]));
  }
  return refusalForSums(sums);
}

std::uint64_t availableHostMemory() {
  std::FILE* info = std::fopen("/proc/meminfo", "re");
  if (info == nullptr) return 0;
  char line[128];
  unsigned long long kibibytes = 0;
  bool found = false;
  while (!found && std::fgets(line, sizeof line, info) != nullptr)
    found = std::sscanf(line, "MemAvailable: %llu kB", &kibibytes) == 1;
  std::fclose(info);
  return found ? kibibytes * kKibibyte : 0;
}

}  // namespace IRLib
