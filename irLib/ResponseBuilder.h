// IRLib::ResponseBuilder: makes a PreparedResponse from a file (a load) or
// from a loaded one at another host rate (a rate change), with or without
// the zero-latency head: the one place where a response is read, converted,
// split into head and tail and prepared on the device.
//
// Thread contract: no shared state; any thread but the audio thread, at
// normal priority (it reads files, allocates, plans transforms and uploads).
// The calling thread's current device is the one prepared on: the caller
// makes it current (selectDevice).
#pragma once

#include <cstdint>
#include <string>

#include "irLib/CancellationToken.h"
#include "irLib/LoadedResponse.h"

namespace IRLib {

class ResponseBuilder {
 public:
  // Long partitions of every convolver made begin at engine block `longPartitionPhase`.
  explicit ResponseBuilder(std::uint32_t longPartitionPhase) : longPartitionPhase(longPartitionPhase) {}

  // Makes `device` the calling thread's current device; false for a device
  // this machine does not have or cannot use.
  static bool selectDevice(std::int32_t device);

  // Reads `path` for `hostRate` (0: the file's own rate) on the current
  // device. Empty when prepared, else the reason ("cancelled" once `cancel`,
  // optional, is cancelled between two steps). Throws what allocation throws.
  std::string load(const std::string& path, std::int32_t device, LatencyMode latency, std::uint32_t hostRate,
                   PreparedResponse& prepared, const CancellationToken* cancel = nullptr) const;
  // `loaded` again for another host rate, with the same device, latency
  // mode and shaping. Empty when prepared, else the reason. Throws what
  // allocation throws.
  std::string convert(const LoadedResponse& loaded, std::uint32_t hostRate, PreparedResponse& prepared,
                      const CancellationToken* cancel = nullptr) const;

 private:
  // The convolvers (and the head) for `channels`, the arrays at the playback rate.
  std::string build(const std::vector<std::vector<float>>& channels, LatencyMode latency, PreparedResponse& prepared,
                    const CancellationToken* cancel) const;
  std::string buildWithHead(const std::vector<std::vector<float>>& channels, PreparedResponse& prepared,
                            const CancellationToken* cancel) const;

  const std::uint32_t longPartitionPhase;
};

}  // namespace IRLib
