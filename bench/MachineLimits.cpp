#include "bench/MachineLimits.h"

#include <immintrin.h>
#include <time.h>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "irLib/EngineConstants.h"

namespace bench {
namespace {

constexpr unsigned kTransform = 8192;
constexpr unsigned kBins = kTransform / 2 + 1;
constexpr double kSpectrumBytes = kBins * 8.0;
constexpr double kBlockSeconds = 4096.0 / 48000.0;
constexpr double kMinimumTestSeconds = 0.25;

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Ten independent chains hide the latency of the fused multiply-add.
__attribute__((target("avx2,fma"))) double fmaFlopsAvx2() {
  __m256 acc[10];
  for (int i = 0; i < 10; ++i) acc[i] = _mm256_set1_ps(0.001f * float(i));
  const __m256 a = _mm256_set1_ps(0.9999f), b = _mm256_set1_ps(0.0001f);
  long iterations = 0;
  const double start = now();
  double elapsed = 0;
  do {
    for (int r = 0; r < 100000; ++r)
      for (int i = 0; i < 10; ++i) acc[i] = _mm256_fmadd_ps(acc[i], a, b);
    iterations += 100000;
    elapsed = now() - start;
  } while (elapsed < kMinimumTestSeconds);
  float sink = 0;
  for (int i = 0; i < 10; ++i) sink += _mm256_cvtss_f32(acc[i]);
  asm volatile("" : : "x"(sink));
  return double(iterations) * 10 * 8 * 2 / elapsed;
}

double mulAddFlopsSse() {
  __m128 acc[10];
  for (int i = 0; i < 10; ++i) acc[i] = _mm_set1_ps(0.001f * float(i));
  const __m128 a = _mm_set1_ps(0.9999f), b = _mm_set1_ps(0.0001f);
  long iterations = 0;
  const double start = now();
  double elapsed = 0;
  do {
    for (int r = 0; r < 100000; ++r)
      for (int i = 0; i < 10; ++i) acc[i] = _mm_add_ps(_mm_mul_ps(acc[i], a), b);
    iterations += 100000;
    elapsed = now() - start;
  } while (elapsed < kMinimumTestSeconds);
  float sink = 0;
  for (int i = 0; i < 10; ++i) sink += _mm_cvtss_f32(acc[i]);
  asm volatile("" : : "x"(sink));
  return double(iterations) * 10 * 4 * 2 / elapsed;
}

double peakFlops() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return fmaFlopsAvx2();
  return mulAddFlopsSse();
}

// Runs `pass` until at least the minimum test time has gone by; bytes/s.
template <typename Pass>
double repeatForRate(double bytesPerPass, Pass pass) {
  pass();  // first touch and warm-up
  long passes = 0;
  const double start = now();
  double elapsed = 0;
  do {
    pass();
    ++passes;
    elapsed = now() - start;
  } while (elapsed < kMinimumTestSeconds);
  return bytesPerPass * double(passes) / elapsed;
}

void streamRates(MachineLimits& limits) {
  constexpr std::size_t kElements = std::size_t(32) << 20;  // 128 MiB per array
  std::vector<float> a(kElements, 1.0f), b(kElements, 2.0f), c(kElements, 3.0f);
  limits.copyBytesPerSecond = repeatForRate(2.0 * kElements * 4, [&] {
    std::memcpy(a.data(), b.data(), kElements * 4);
    asm volatile("" : : "r"(a.data()) : "memory");
  });
  limits.triadBytesPerSecond = repeatForRate(3.0 * kElements * 4, [&] {
    float* __restrict out = a.data();
    const float* __restrict x = b.data();
    const float* __restrict y = c.data();
    for (std::size_t i = 0; i < kElements; ++i) out[i] = x[i] + 0.5f * y[i];
    asm volatile("" : : "r"(out) : "memory");
  });
}

// Forward plus inverse real transform of `size` points: 2 x 2.5 N log2 N.
double transformFlopsOf(unsigned size) { return 2 * 2.5 * size * std::log2(double(size)); }

// What FFTW takes, in cache, for a forward and an inverse real transform of
// `size` points on this machine (planned with FFTW_MEASURE, best of a few
// timed runs); measured once per size.
double realTransformPairSeconds(unsigned size) {
  static std::mutex lock;
  static std::map<unsigned, double> measured;
  std::lock_guard<std::mutex> guard(lock);
  const auto known = measured.find(size);
  if (known != measured.end()) return known->second;
  float* time = fftwf_alloc_real(size);
  fftwf_complex* spectrum = fftwf_alloc_complex(size / 2 + 1);
  const fftwf_plan forward = fftwf_plan_dft_r2c_1d(int(size), time, spectrum, FFTW_MEASURE);
  const fftwf_plan inverse = fftwf_plan_dft_c2r_1d(int(size), spectrum, time, FFTW_MEASURE);
  for (unsigned i = 0; i < size; ++i) time[i] = float(i % 7) * 0.1f;
  double best = 1e9;
  for (int run = 0; run < 5; ++run) {
    long pairs = 0;
    const double start = now();
    double elapsed = 0;
    do {
      fftwf_execute(forward);
      fftwf_execute(inverse);
      ++pairs;
      elapsed = now() - start;
    } while (elapsed < kMinimumTestSeconds / 5);
    best = std::min(best, elapsed / double(pairs));
  }
  fftwf_destroy_plan(forward);
  fftwf_destroy_plan(inverse);
  fftwf_free(spectrum);
  fftwf_free(time);
  measured[size] = best;
  return best;
}

}  // namespace

MachineLimits measureMachineLimits() {
  MachineLimits limits;
  limits.peakFlopsPerCore = peakFlops();
  streamRates(limits);
  return limits;
}

double productSumBandwidthPerThread(std::size_t bytesPerArray, unsigned threads) {
  // Eight lanes of eight independent sums: the loads, not the adds, set the pace.
  using Lanes = float __attribute__((vector_size(32)));
  constexpr std::size_t kLanes = 8, kChains = 8;
  const std::size_t vectors = std::max<std::size_t>(kChains, bytesPerArray / sizeof(Lanes)) / kChains * kChains;
  std::vector<double> rates(threads);
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < threads; ++w) {
    workers.emplace_back([&rates, w, vectors] {
      std::vector<Lanes> a(vectors), b(vectors);
      for (std::size_t i = 0; i < vectors; ++i)
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
          a[i][lane] = 0.5f;
          b[i][lane] = 1e-3f;
        }
      rates[w] = repeatForRate(2.0 * double(vectors) * sizeof(Lanes), [&] {
        Lanes sums[kChains] = {};
        const Lanes* __restrict x = a.data();
        const Lanes* __restrict y = b.data();
        for (std::size_t i = 0; i < vectors; i += kChains)
          for (std::size_t chain = 0; chain < kChains; ++chain) sums[chain] += x[i + chain] * y[i + chain];
        Lanes total = {};
        for (const Lanes& sum : sums) total += sum;
        asm volatile("" : : "x"(total[0]) : "memory");
      });
    });
  }
  for (std::thread& worker : workers) worker.join();
  return *std::min_element(rates.begin(), rates.end());
}

Partitioning enginePartitioning(unsigned partitions) {
  Partitioning layout;
  layout.shortPartitions = partitions;
  if (partitions > IRLib::uniformPartitionLimit) {
    layout.shortPartitions = IRLib::longPartitionStart / IRLib::partitionLength;
    layout.longBlocks = IRLib::blocksPerLongPartition;
    layout.longPartitions = (partitions - layout.shortPartitions + layout.longBlocks - 1) / layout.longBlocks;
  }
  return layout;
}

ArithmeticFloor arithmeticFloor(unsigned partitions, const MachineLimits& limits) {
  return arithmeticFloor(partitions, enginePartitioning(partitions), limits);
}

ArithmeticFloor arithmeticFloor(unsigned partitions, const Partitioning& layout, const MachineLimits& limits) {
  ArithmeticFloor floor;
  floor.partitions = partitions;
  floor.shortPartitions = layout.shortPartitions;
  floor.longBlocks = layout.longBlocks;
  floor.longPartitions = layout.longPartitions;
  floor.transformFlops = transformFlopsOf(kTransform);
  floor.transformSeconds = realTransformPairSeconds(kTransform);
  floor.accumulateFlops = 8.0 * kBins * floor.shortPartitions;
  floor.trafficBytes = (2.0 * floor.shortPartitions + 1) * kSpectrumBytes;
  const unsigned longTransform = 2 * layout.longBlocks * IRLib::partitionLength;
  const double longSpectrumBytes = (longTransform / 2 + 1) * 8.0;
  if (floor.longPartitions != 0) {
    const double longShare = 1.0 / layout.longBlocks;
    const double pairShare = longShare / 2;
    floor.transformFlops += longShare * transformFlopsOf(longTransform);
    floor.transformSeconds += longShare * realTransformPairSeconds(longTransform);
    floor.accumulateFlops += longShare * 8.0 * (longTransform / 2 + 1) * floor.longPartitions;
    const double pairSpectra = 2.0 * std::max(0.0, double(floor.longPartitions) - 2) + 2 + 10 + 4;
    floor.trafficBytes += pairShare * pairSpectra * longSpectrumBytes;
  }
  floor.peakFlops = limits.peakFlopsPerCore;
  // The best a core reaches: one core over both channels' spectra, or each
  // of two cores over one channel's, whichever is faster per core.
  const std::size_t channelBytes =
      std::size_t(floor.shortPartitions * kSpectrumBytes + floor.longPartitions * longSpectrumBytes);
  // Best of three: other work on the machine only ever lowers the rate.
  for (int attempt = 0; attempt < 3; ++attempt)
    floor.bandwidthPerCore = std::max({floor.bandwidthPerCore, productSumBandwidthPerThread(2 * channelBytes, 1),
                                       productSumBandwidthPerThread(channelBytes, 2)});
  floor.computeSeconds = floor.transformSeconds + floor.accumulateFlops / limits.peakFlopsPerCore;
  floor.memorySeconds = floor.trafficBytes / floor.bandwidthPerCore;
  const double perBlockAndChannel = std::max(floor.computeSeconds, floor.memorySeconds);
  floor.cpuPerAudioSecond = 2 * perBlockAndChannel / kBlockSeconds;
  return floor;
}

ArithmeticFloor bestPartitioningFloor(unsigned partitions, const MachineLimits& limits) {
  Partitioning uniform;
  uniform.shortPartitions = partitions;
  ArithmeticFloor best = arithmeticFloor(partitions, uniform, limits);
  for (unsigned longBlocks = 2; longBlocks <= 64; longBlocks *= 2) {
    // The long partitions start one long partition in, as the latency of
    // their own transform needs.
    if (partitions <= 2 * longBlocks) break;
    const Partitioning layout{longBlocks, longBlocks, (partitions - longBlocks + longBlocks - 1) / longBlocks};
    const ArithmeticFloor floor = arithmeticFloor(partitions, layout, limits);
    if (floor.cpuPerAudioSecond < best.cpuPerAudioSecond) best = floor;
  }
  return best;
}

}  // namespace bench
