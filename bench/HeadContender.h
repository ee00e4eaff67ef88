// The zero-latency mode's head alone: IRLib::HeadConvolver on the first
// headLength samples of each channel of the response (left to left, right
// to right), driven directly in host blocks as process() drives it, at the
// engine's levels (dry + 0.1 x wet). No worker, no device. Built once per
// flavour, with the engine's library.
//
// Thread contract: created, loaded and driven on one thread.
#pragma once

#include "bench/Contender.h"
#include "irLib/HeadConvolver.h"

namespace bench {

class HeadContender : public Contender {
 public:
  explicit HeadContender(unsigned hostFrames) : frames(hostFrames) {}

  std::string name() const override { return "head alone"; }
  bool load(const std::string& wavPath) override;
  unsigned callbackFrames() const override { return frames; }
  bool process(const float* const* inputs, float* const* outputs, unsigned count) override;
  int latencyFrames() const override { return 0; }

 private:
  unsigned frames;
  IRLib::HeadConvolver head;
  IRLib::MixLevels levels;
};

}  // namespace bench
