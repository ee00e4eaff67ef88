// The least a 512-frame audio callback can do: copy its input into one ring
// per channel and its output out of another, 8192 frames behind, with no
// lock and no engine. Driven like the engine, on the same input arrays, so
// that its median call time is the copying cost the engine's callback is
// held against.
#pragma once

#include <vector>

#include "bench/Contender.h"

namespace bench {

class CopyBaseline : public Contender {
 public:
  std::string name() const override { return "copy only"; }
  bool load(const std::string& wavPath) override;
  unsigned callbackFrames() const override { return kFrames; }
  bool process(const float* const* inputs, float* const* outputs, unsigned frames) override;
  int latencyFrames() const override { return int(kDelay); }

  static constexpr unsigned kFrames = 512;
  static constexpr unsigned kDelay = 8192;
  static constexpr unsigned kCapacity = 4 * 4096;

 private:
  std::vector<float> rings[2];
  unsigned writePos = kDelay;
  unsigned readPos = 0;
};

}  // namespace bench
