// The steps between an impulse-response file and the arrays the engine's
// convolvers take: reading within the device's limits, the diagnostic copy,
// the channel layout and the conversion to the host's sample rate.
//
// No shared state; the engine's worker runs the reading, and the worker or
// its conversion helper the preparation (both allocate: never the audio thread).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "irLib/CancellationToken.h"
#include "irLib/RetiredMemory.h"

namespace IRLib {

// One array per file channel, at the file's rate (0 when the file gives none).
struct SourceResponse {
  std::vector<std::vector<float>> channels;
  std::uint32_t sampleRate = 0;
};

// What the active device and the machine can hold, read before any sample is.
struct EngineLimits {
  std::uint64_t maxPartitions = 0;
  std::uint64_t deviceBytes = 0;
  // The host memory a load's copies may take; 0: not checked.
  std::uint64_t hostBytes = 0;
};

// The limits of the calling thread's active device (all zero when unknown)
// and of the machine's available memory.
EngineLimits activeDeviceLimits();

// Reads `path`, refusing from its header what the limits cannot hold once
// converted to hostRate (0: the file's rate is kept), and what no response
// may be (see ResponseLimits.h), and writes the diagnostic copy. False with
// a one-line reason.
// A `cancel` (optional) cancelled while the file is read or its copy
// written stops the load within a piece of either ("cancelled"). With a
// `retired` bin the arrays read on the way go there instead of being freed.
bool readSourceResponse(const char* path, const EngineLimits& limits, std::uint32_t hostRate, SourceResponse& source,
                        std::string& reason, const CancellationToken* cancel = nullptr,
                        RetiredMemory* retired = nullptr);

// The rate the engine's arrays get: hostRate, or the file's when either is unknown.
std::uint32_t engineRate(const SourceResponse& source, std::uint32_t hostRate);

// The arrays for the convolvers at engineRate: a mono file feeds both sides.
// The channels are converted side by side, a thread each (runInParallel).
// False with a reason when the machine's memory cannot hold them, or when
// `cancel` (optional) is cancelled meanwhile ("cancelled"; the arrays made
// until then go to `retired` when given).
bool prepareResponse(const SourceResponse& source, std::uint32_t hostRate, std::vector<std::vector<float>>& channels,
                     std::string& reason, const CancellationToken* cancel = nullptr,
                     RetiredMemory* retired = nullptr);

// "converted from 44100 Hz to 48000 Hz"; empty when nothing is converted.
std::string conversionNote(const SourceResponse& source, std::uint32_t hostRate);

}  // namespace IRLib
