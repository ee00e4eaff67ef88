// zita-convolver as a peer, in two configurations: uniform partitions of
// 4096 samples driven in periods of 4096 frames, and the low-latency
// non-uniform partitioning its users set up by default (period and smallest
// partition 512 frames, partitions growing to its maximum of 8192); and the
// same set-up from 64 frames, zita's 64-sample latency, in host blocks of any
// multiple of 64 frames (each block is several of its periods).
//
// Thread contract: driven from one thread; zita's own level threads run at
// normal scheduling priority and process() waits for them (sync mode), so
// a run as fast as possible still gives complete output.
#pragma once

#include <cstdint>
#include <memory>

#include "bench/Contender.h"

class Convproc;

namespace bench {

class ZitaPeer : public Contender {
 public:
  enum class Layout { Uniform4096, NonUniform, Latency64 };

  // `hostFrames`: the host block for Latency64 (a multiple of 64).
  explicit ZitaPeer(Layout layout, unsigned hostFrames = 0);
  // As a host runs it in real time (the instance count): free-running from
  // the first period, its level threads at real-time priorities below the
  // audio thread's (where the system grants them), and a period in which a
  // level was late counted as a late callback.
  static std::unique_ptr<ZitaPeer> asInHost(Layout layout);
  ~ZitaPeer() override;

  std::string name() const override;
  bool load(const std::string& wavPath) override;
  unsigned callbackFrames() const override;
  bool process(const float* const* inputs, float* const* outputs, unsigned frames) override;
  bool wetOnly() const override { return true; }
  int latencyFrames() const override { return layout == Layout::Latency64 ? 0 : -1; }
  void settle() override;
  // Latency64 only: paced, its periods no longer wait for its threads.
  void beginPacedCalls() override { synchronous = synchronous && layout != Layout::Latency64; }
  std::uint64_t lateCallbacks() const override { return latePeriods; }
  bool countsLateCallbacks() const override { return inHost; }

 private:
  unsigned period() const;

  Layout layout;
  unsigned hostFrames;
  bool synchronous = true;
  bool inHost = false;
  std::uint64_t latePeriods = 0;
  std::unique_ptr<Convproc> convolver;
};

}  // namespace bench
