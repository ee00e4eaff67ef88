// IRLib::ResponseBuilder: makes a PreparedResponse from a file (a load) or
// from a loaded one at another host rate (a rate change), with or without
// the zero-latency head: the one place where a response is read, converted,
// shaped (ShapingSettings), split into head and tail and prepared on the
// device, with the wet path that the mix of its blocks runs.
//
// Thread contract: no shared state; any thread but the audio thread, at
// normal priority (it reads files, allocates, plans transforms and uploads).
// The calling thread's current device is the one prepared on: the caller
// makes it current (selectDevice).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "irLib/CancellationToken.h"
#include "irLib/LoadedResponse.h"
#include "irLib/RetiredMemory.h"
#include "irLib/ShapingMailbox.h"

namespace IRLib {

// The settings and the duration of the file they are fractions of.
struct ShapeAndSource {
  const ShapingSettings& settings;
  double sourceSeconds;
};

// A response's channels and what keeps them alive (shared with whatever
// else holds them, such as the preview).
struct ChannelsOwner {
  const std::vector<std::vector<float>>& channels;
  std::shared_ptr<const void> owner;
};

class ResponseBuilder {
 public:
  // Long partitions of every convolver made begin at engine block
  // `longPartitionPhase`; the wet paths made read `wetControls` (which
  // outlives every response made).
  ResponseBuilder(std::uint32_t longPartitionPhase, const ShapingMailbox& wetControls)
      : longPartitionPhase(longPartitionPhase), wetControls(&wetControls) {}

  // Makes `device` the calling thread's current device; false for a device
  // this machine does not have or cannot use.
  static bool selectDevice(std::int32_t device);

  // Reads `path` for `hostRate` (0: the file's own rate) on the current
  // device, shaped by `shaping`. Empty when prepared, else the reason
  // ("cancelled" once `cancel`, optional, is cancelled between two steps).
  // With a `retired` bin, the arrays made on the way go there instead of
  // being freed. Throws what allocation throws.
  std::string load(const std::string& path, std::int32_t device, LatencyMode latency, std::uint32_t hostRate,
                   const ShapingSettings& shaping, PreparedResponse& prepared,
                   const CancellationToken* cancel = nullptr, RetiredMemory* retired = nullptr) const;
  // `loaded` again for another host rate (or other shaping settings in its
  // record), with the same device and latency mode. Empty when prepared,
  // else the reason. Throws what allocation throws.
  std::string convert(const LoadedResponse& loaded, std::uint32_t hostRate, PreparedResponse& prepared,
                      const CancellationToken* cancel = nullptr) const;

 private:
  // The convolvers (and the head) for `channels`, the arrays at the
  // playback rate `rate`, shaped first, with their wet path.
  std::string build(const ChannelsOwner& response, std::uint32_t rate, LatencyMode latency,
                    const ShapeAndSource& shaping, PreparedResponse& prepared, const CancellationToken* cancel) const;
  std::string buildShaped(const ChannelsOwner& response, std::uint32_t rate, LatencyMode latency,
                          PreparedResponse& prepared, const CancellationToken* cancel) const;
  std::string buildWithHead(const std::vector<std::vector<float>>& channels, PreparedResponse& prepared,
                            const CancellationToken* cancel) const;

  const std::uint32_t longPartitionPhase;
  const ShapingMailbox* wetControls;
};

}  // namespace IRLib
