// What this machine can do at best, measured in a few seconds: the
// single-core floating-point peak, the memory bandwidth of the engine's
// access pattern at a given working set, and STREAM-like copy and triad rates.
// From them, the arithmetic floor of the algorithm for one impulse-response
// length.
//
// Thread contract: called from the main thread; the bandwidth test starts
// and joins its own threads.
#pragma once

#include <cstddef>

namespace bench {

struct MachineLimits {
  double peakFlopsPerCore = 0;     // fused multiply-add in registers, one core
  double copyBytesPerSecond = 0;   // one core, arrays far beyond the caches
  double triadBytesPerSecond = 0;
};

MachineLimits measureMachineLimits();

// Bytes per second each of `threads` threads moves while it runs
// d[i] += s * h[i] over its own arrays of `bytesPerArray` (counting the
// read of h, the read of d and the write of d), all threads at once.
double accumulateBandwidthPerThread(std::size_t bytesPerArray, unsigned threads);

// Per engine block and channel.
struct ArithmeticFloor {
  unsigned partitions = 0;
  double transformFlops = 0;   // two 8192-point real transforms
  double accumulateFlops = 0;  // 8 flops per bin and partition
  double spectrumBytes = 0;    // partition spectra + accumulator slots read
  double trafficBytes = 0;     // the same plus the accumulator written back
  double bandwidthPerCore = 0; // measured at this working set (best of one and two cores)
  double computeSeconds = 0;
  double memorySeconds = 0;
  // Lower bound of CPU time per second of stereo audio, in cores.
  double cpuPerAudioSecond = 0;
};

ArithmeticFloor arithmeticFloor(unsigned partitions, const MachineLimits& limits);

}  // namespace bench
