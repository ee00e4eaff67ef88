// The "straightforward CPU" reference: the engine's algorithm written plainly
// on FFTW in one thread. Per channel and block of 4096 samples: the time
// buffer [current block, previous block] is transformed (8192-point R2C),
// multiplied with every 4096-sample partition spectrum and added into a ring
// of output spectra (slot of partition k lying k blocks ahead, 1/8192 folded
// into the product, Nyquist bin left out), the current slot is transformed
// back, cleared and the ring moves on; then dry + 0.1 x wet is mixed with
// all gains at 1.0. The convolution adds no delay.
//
// Thread contract: single-threaded; FFTW's planner runs in load() only.
#pragma once

#include <fftw3.h>

#include <memory>
#include <vector>

#include "bench/Contender.h"

namespace bench {

class FftwReference : public Contender {
 public:
  FftwReference();
  ~FftwReference() override;

  std::string name() const override { return "plain FFTW"; }
  bool load(const std::string& wavPath) override;
  unsigned callbackFrames() const override { return kBlock; }
  bool process(const float* const* inputs, float* const* outputs, unsigned frames) override;
  int latencyFrames() const override { return 0; }

  static constexpr unsigned kBlock = 4096;
  static constexpr unsigned kTransform = 8192;
  static constexpr unsigned kBins = kTransform / 2 + 1;

 private:
  struct Channel;

  bool makePlans();
  void prepareChannel(Channel& channel, const std::vector<float>& samples);
  void processChannel(Channel& channel, const float* input, float* output);

  std::vector<std::unique_ptr<Channel>> channels;
  fftwf_plan forward = nullptr;
  fftwf_plan inverse = nullptr;
};

}  // namespace bench
