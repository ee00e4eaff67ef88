#include "irLib/ResponseLoading.h"

#include "gpu/Device.h"
#include "irLib/DiagnosticCopy.h"
#include "irLib/EngineConstants.h"
#include "irLib/ImpulseResponseFile.h"
#include "irLib/ParallelJobs.h"
#include "irLib/RateConversion.h"
#include "irLib/ResponseLimits.h"

namespace IRLib {
namespace {

constexpr std::uint32_t kMonoChannels = 1;
constexpr std::uint32_t kStereoPaths = 2;
constexpr std::uint64_t kInputChannels = 2;

std::uint32_t pathCount(std::uint32_t channels) { return channels == kMonoChannels ? kStereoPaths : channels; }

bool withinLimits(const SoundHeader& header, const EngineLimits& limits, std::uint32_t hostRate, std::string& reason) {
  const std::uint32_t fromRate = header.sampleRate;
  const std::uint32_t toRate = fromRate != 0 && hostRate != 0 ? hostRate : fromRate;
  reason = responseLimitRefusal(header, toRate, limits.hostBytes);
  if (!reason.empty()) return false;
  const std::uint64_t frames = convertedFrames(header.frames, fromRate, toRate);
  const std::uint64_t partitions = (frames + partitionLength - 1) / partitionLength;
  if (partitions > limits.maxPartitions) {
    reason = "too long (" + std::to_string(frames) + " frames, at most " +
             std::to_string(limits.maxPartitions * partitionLength) + ")";
    return false;
  }
  // Every path's partition spectra and every input's ring of spectra.
  const std::uint64_t spectra = partitions * (pathCount(header.channels) + kInputChannels);
  if (spectra > limits.deviceBytes / spectrumPitchBytes) {
    reason = "too large for the device's memory";
    return false;
  }
  return true;
}

}  // namespace

EngineLimits activeDeviceLimits() {
  cudaDeviceProp record{};
  if (!CudaLib::Device::getDeviceProperties(CudaLib::Device::activeDevice(), record)) return EngineLimits{};
  EngineLimits limits;
  limits.maxPartitions = maxPartitions;
  limits.deviceBytes = record.totalGlobalMem;
  limits.hostBytes = availableHostMemory();
  return limits;
}

bool readSourceResponse(const char* path, const EngineLimits& limits, std::uint32_t hostRate, SourceResponse& source,
                        std::string& reason, const CancellationToken* cancel, RetiredMemory* retired) {
  const SoundHeaderCheck check = [&limits, hostRate](const SoundHeader& header, std::string& why) {
    return withinLimits(header, limits, hostRate, why);
  };
  WavData data;
  SourceResponse read;
  RetireOnExit<WavData, SourceResponse> keepArrays(retired, data, read);
  if (!readImpulseResponseFile(path, check, data, reason, cancel, retired)) return false;
  reason = magnitudeRefusal(data.samples, static_cast<std::uint32_t>(data.channels), cancel);
  if (!reason.empty()) return false;
  if (cancel != nullptr && cancel->isCancelled()) {
    reason = "cancelled";
    return false;
  }
  writeDiagnosticCopy(data, cancel);
  if (cancelRequested(cancel)) {
    reason = "cancelled";
    return false;
  }
  // After the copy: a file read whole without a frame still gets one.
  if (data.samples.size() < static_cast<std::size_t>(data.channels)) {
    reason = "no samples";
    return false;
  }
  read.channels = deinterleave(data, cancel, retired);
  if (read.channels.empty()) {
    reason = "cancelled";
    return false;
  }
  read.sampleRate = data.sampleRate;
  source = std::move(read);
  keepArrays.dismiss();
  return true;
}

std::uint32_t engineRate(const SourceResponse& source, std::uint32_t hostRate) {
  return source.sampleRate != 0 && hostRate != 0 ? hostRate : source.sampleRate;
}

bool prepareResponse(const SourceResponse& source, std::uint32_t hostRate, std::vector<std::vector<float>>& channels,
                     std::string& reason, const CancellationToken* cancel, RetiredMemory* retired) {
  const std::uint32_t toRate = engineRate(source, hostRate);
  // A later host rate is held to the limits the load was held to.
  const auto channelCount = static_cast<std::uint32_t>(source.channels.size());
  const SoundHeader header{channelCount, source.channels.empty() ? 0 : source.channels.front().size(), source.sampleRate};
  reason = conversionRefusal(header, toRate, availableHostMemory());
  if (!reason.empty()) return false;
  std::vector<std::vector<float>> prepared(source.channels.size());
  RetireOnExit<std::vector<std::vector<float>>> keepIfStopped(retired, prepared);
  // Each channel has a converter of its own: side by side they give the
  // same samples as one after the other.
  const bool converted = runInParallel(source.channels.size(), [&](std::size_t i) {
    if (toRate == source.sampleRate) {
      prepared[i] = source.channels[i];
      return true;
    }
    return convertRate(source.channels[i], source.sampleRate, toRate, prepared[i], cancel);
  });
  if (!converted) {
    reason = cancel != nullptr && cancel->isCancelled() ? "cancelled" : "sample-rate conversion failed";
    return false;
  }
  // Converted to a higher rate, a response has more samples of about the same size.
  reason = magnitudeRefusal(prepared, cancel);
  if (!reason.empty()) return false;
  if (prepared.size() == kMonoChannels) prepared.push_back(prepared.front());
  channels = std::move(prepared);
  keepIfStopped.dismiss();
  return true;
}

std::string conversionNote(const SourceResponse& source, std::uint32_t hostRate) {
  const std::uint32_t toRate = engineRate(source, hostRate);
  if (toRate == source.sampleRate) return std::string();
  return "converted from " + std::to_string(source.sampleRate) + " Hz to " + std::to_string(toRate) + " Hz";
}

}  // namespace IRLib
