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

// A two-level layout of an impulse response in engine blocks of 4096
// samples: `shortPartitions` of one block, then `longPartitions` of
// `longBlocks` blocks each (longBlocks 1: uniform). The engine's latency
// fixes the first partition at one block.
struct Partitioning {
  unsigned shortPartitions = 0;
  unsigned longBlocks = 1;
  unsigned longPartitions = 0;
};

// The layout the engine uses for `partitions` short partitions.
Partitioning enginePartitioning(unsigned partitions);

// Per engine block and channel, for the least traffic a partitioning needs:
// a frequency-domain delay line reads the last P input spectra and the P
// partition spectra once and writes one output spectrum each block for the
// short partitions; the long ones read theirs once for two long partitions
// (two sums written, then the two results' newest five terms: five input and
// five partition spectra read, two sums read and written), their transforms
// once in longBlocks blocks. Transforms cost what FFTW takes for them in
// cache on this machine (measured once per size), the products 8 flops per
// bin at the core's peak, the traffic the measured bandwidth.
struct ArithmeticFloor {
  unsigned partitions = 0;      // of the response, in short partitions
  unsigned shortPartitions = 0; // of the layout
  unsigned longBlocks = 1;
  unsigned longPartitions = 0;
  double transformFlops = 0;    // the forward and inverse real transforms (5 N log2 N)
  double transformSeconds = 0;  // the same at FFTW's measured speed
  double accumulateFlops = 0;   // 8 flops per bin and partition
  double trafficBytes = 0;      // both sets of spectra read, one spectrum written
  double peakFlops = 0;
  double bandwidthPerCore = 0; // measured at this working set (best of one and two cores)
  double computeSeconds = 0;
  double memorySeconds = 0;
  // Lower bound of CPU time per second of stereo audio, in cores.
  double cpuPerAudioSecond = 0;
};

// The floor of the engine's own layout.
ArithmeticFloor arithmeticFloor(unsigned partitions, const MachineLimits& limits);
ArithmeticFloor arithmeticFloor(unsigned partitions, const Partitioning& layout, const MachineLimits& limits);
// The lowest floor over the two-level layouts with long partitions of 2 to
// 64 blocks (and the uniform one) for `partitions` short partitions.
ArithmeticFloor bestPartitioningFloor(unsigned partitions, const MachineLimits& limits);

}  // namespace bench
