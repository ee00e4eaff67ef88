// The convolver a careful engineer writes on FFTW in one thread, with the
// engine's partitioning (4096-sample blocks, 8192-point transforms): a
// frequency-domain delay line. Per channel and block the time buffer
// [previous block, current block] is transformed straight into split real
// and imaginary spectra (FFTW's guru split interface) that enter a ring of
// the last P input spectra; the output spectrum is, per bin, the sum over
// the P partitions of input spectrum times partition spectrum (1/8192
// folded into the latter, all 4097 bins), taken in bin tiles that stay in
// the first-level cache with the partitions inside, vectorised; its
// inverse transform's second half is the block's wet signal. Output:
// dry + 0.1 x wet, all gains at 1.0, no delay.
//
// Thread contract: single-threaded; FFTW's planner runs in load() only.
#pragma once

#include <fftw3.h>

#include <memory>
#include <vector>

#include "bench/Contender.h"

namespace bench {

class FftwPeer : public Contender {
 public:
  FftwPeer();
  ~FftwPeer() override;

  std::string name() const override { return "FFTW delay line"; }
  bool load(const std::string& wavPath) override;
  unsigned callbackFrames() const override { return kBlock; }
  bool process(const float* const* inputs, float* const* outputs, unsigned frames) override;
  int latencyFrames() const override { return 0; }

  static constexpr unsigned kBlock = 4096;
  static constexpr unsigned kTransform = 8192;
  static constexpr unsigned kBins = kTransform / 2 + 1;
  // Spectrum rows padded to whole cache lines.
  static constexpr unsigned kRowFloats = (kBins + 15) / 16 * 16;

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
