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

// Bytes per second each of `threads` threads reads while it sums the
// products a[i] * b[i] over its own two arrays of `bytesPerArray` (the
// access pattern of a frequency-domain delay line), all threads at once.
double productSumBandwidthPerThread(std::size_t bytesPerArray, unsigned threads);

// Per engine block and channel, for the least traffic the engine's
// partitioning needs: a frequency-domain delay line reads the last P input
// spectra and the P partition spectra once and writes one output spectrum
// each block for the short partitions; the long ones read theirs once for
// two long partitions (two sums written, then the two results' newest five
// terms: five input and five partition spectra read, two sums read and
// written), their transforms once in blocksPerLongPartition blocks.
struct ArithmeticFloor {
  unsigned partitions = 0;      // of the response, in short partitions
  unsigned shortPartitions = 0; // of the engine's layout
  unsigned longPartitions = 0;
  double transformFlops = 0;    // the forward and inverse real transforms
  double accumulateFlops = 0;   // 8 flops per bin and partition
  double trafficBytes = 0;      // both sets of spectra read, one spectrum written
  double peakFlops = 0;
  double bandwidthPerCore = 0; // measured at this working set (best of one and two cores)
  double computeSeconds = 0;
  double memorySeconds = 0;
  // Lower bound of CPU time per second of stereo audio, in cores.
  double cpuPerAudioSecond = 0;
};

ArithmeticFloor arithmeticFloor(unsigned partitions, const MachineLimits& limits);

}  // namespace bench
