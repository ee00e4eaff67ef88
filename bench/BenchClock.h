// The clocks the benchmark's timings read: the monotonic wall clock, the
// process clock (user + system of every thread, getrusage), and a period
// clock that paces a stand-in audio thread at a host's rate.
//
// Thread contract: the functions from any thread; a PeriodClock on the one
// thread it paces.
#pragma once

#include <time.h>

namespace bench {

double monotonicSeconds();
double processCpuSeconds();

class PeriodClock {
 public:
  // The periods count from now.
  void start() { clock_gettime(CLOCK_MONOTONIC, &deadline); }
  // Sleeps until the next period of `frames` at `rate` frames per second begins.
  void waitForNext(unsigned frames, double rate);

 private:
  timespec deadline{};
};

}  // namespace bench
