// The engine as a host drives it: IRLib::CConvolverThread, loaded with
// requestLoad on the WAV file and fed audio callbacks (512 frames unless
// asked otherwise) through process(), in its delayed or its zero-latency
// mode. Built once per flavour.
//
// Thread contract: driven from one thread (the stand-in audio thread);
// the engine's worker and the runtime's stream threads are the engine's.
#pragma once

#include <cstdint>
#include <vector>

#include "bench/Contender.h"
#include "irLib/ConvolverThread.h"

namespace bench {

class EngineContender : public Contender {
 public:
  explicit EngineContender(std::string flavourName, unsigned frames = kCallbackFrames, bool zeroLatency = false);

  std::string name() const override;
  bool load(const std::string& wavPath) override;
  unsigned callbackFrames() const override { return frames; }
  bool process(const float* const* inputs, float* const* outputs, unsigned frames) override;
  int latencyFrames() const override;
  const std::vector<std::uint32_t>& ownBlockMicros() const override { return blockMicros; }
  void afterCallback(std::uint64_t framesDone) override;
  std::string device() const override;
  std::uint64_t lateCallbacks() const override { return engine.getWaitCount(); }
  bool countsLateCallbacks() const override { return true; }

  static constexpr unsigned kCallbackFrames = 512;

 private:
  std::string flavour;
  unsigned frames;
  bool zeroLatency;
  IRLib::CConvolverThread engine;
  std::vector<std::uint32_t> blockMicros;
};

// Name of CUDA device 0 as the flavour's runtime reports it; false (with
// the reason in `description`) when there is no device.
bool describeDevice(std::string& description);

}  // namespace bench
