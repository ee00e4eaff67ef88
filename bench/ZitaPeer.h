// zita-convolver as a peer, in two configurations: uniform partitions of
// 4096 samples driven in periods of 4096 frames, and the low-latency
// non-uniform partitioning its users set up by default (period and smallest
// partition 512 frames, partitions growing to its maximum of 8192).
//
// Thread contract: driven from one thread; zita's own level threads run at
// normal scheduling priority and process() waits for them (sync mode), so
// a run as fast as possible still gives complete output.
#pragma once

#include <memory>

#include "bench/Contender.h"

class Convproc;

namespace bench {

class ZitaPeer : public Contender {
 public:
  enum class Layout { Uniform4096, NonUniform };

  explicit ZitaPeer(Layout layout);
  ~ZitaPeer() override;

  std::string name() const override;
  bool load(const std::string& wavPath) override;
  unsigned callbackFrames() const override;
  bool process(const float* const* inputs, float* const* outputs, unsigned frames) override;
  bool wetOnly() const override { return true; }
  void settle() override;

 private:
  Layout layout;
  std::unique_ptr<Convproc> convolver;
};

}  // namespace bench
