#include "bench/BenchReport.h"

#include <algorithm>

namespace bench {
namespace {

constexpr double kBlockSeconds = 4096.0 / 48000.0;
constexpr double kZitaTarget = 0.75;
constexpr double kReferenceTarget = 1.1;
constexpr double kWorstBlockTarget = 0.10;
constexpr double kWorstBlockTargetLength = 60;
constexpr double kCallbackCopyFactor = 2.0;

double cpuPerAudioSecond(const RunFigures& figures) {
  return figures.audioSeconds > 0 ? figures.cpuSeconds / figures.audioSeconds : 0;
}

double rssGrowthMb(const RunFigures& figures) {
  return double(figures.peakRssKb - figures.baseRssKb) / 1024.0;
}

const ContenderResult* findOurs(const LengthResult& result) {
  for (const ContenderResult& contender : result.contenders)
    if (contender.isOurs && contender.figures.ok) return &contender;
  return nullptr;
}

void printRow(std::FILE* out, const ContenderResult& contender) {
  const RunFigures& f = contender.figures;
  if (!f.ok) {
    std::fprintf(out, "  %-20s failed: %s\n", f.name, f.reason);
    return;
  }
  char callback[64] = "-";
  if (f.medianCallbackSeconds > 0)
    std::snprintf(callback, sizeof callback, "%.2f/%.0f (%.2f %.2f)", 1e6 * f.medianCallbackSeconds,
                  1e6 * f.slowCallbackSeconds, 1e6 * f.medianHandoverSeconds, 1e6 * f.medianCopySeconds);
  const bool agrees = contender.agreement.relativeMaxError <= kOutputTolerance;
  char error[16] = "-";
  if (contender.isReference)
    std::snprintf(error, sizeof error, "reference");
  else if (contender.agreement.compared)
    std::snprintf(error, sizeof error, "%.1e%s", contender.agreement.relativeMaxError, agrees ? " " : "!");
  std::fprintf(out, "  %-20s %9.4f %8.2f%% %8.2f%% %9.1f %9.1f %25s %10s %6d\n", f.name,
               cpuPerAudioSecond(f), 100 * f.medianBlockSeconds / kBlockSeconds,
               100 * f.worstBlockSeconds / kBlockSeconds, rssGrowthMb(f), 1e3 * f.loadSeconds,
               callback, error, contender.agreement.latencyFrames);
}

double ratio(double ours, double peer) { return peer > 0 ? ours / peer : 0; }

void printRatioRow(std::FILE* out, const RunFigures& ours, const ContenderResult& peer) {
  const RunFigures& p = peer.figures;
  if (!p.ok) return;
  std::string label = std::string("ours / ") + p.name;
  std::fprintf(out, "  %-28.28s %9.3f %9.3f %9.3f %9.3f %9.3f\n", label.c_str(),
               ratio(cpuPerAudioSecond(ours), cpuPerAudioSecond(p)),
               ratio(ours.medianBlockSeconds, p.medianBlockSeconds),
               ratio(ours.worstBlockSeconds, p.worstBlockSeconds),
               ratio(rssGrowthMb(ours), rssGrowthMb(p)), ratio(ours.loadSeconds, p.loadSeconds));
}

}  // namespace

void printMachine(std::FILE* out, const MachineLimits& limits, const std::string& processor) {
  std::fprintf(out, "Machine: %s\n", processor.c_str());
  std::fprintf(out,
               "  single-core peak %.1f GFLOP/s; one core copy %.1f GB/s, triad %.1f GB/s "
               "(arrays of 128 MiB)\n",
               1e-9 * limits.peakFlopsPerCore, 1e-9 * limits.copyBytesPerSecond,
               1e-9 * limits.triadBytesPerSecond);
  std::fprintf(out, "\n");
}

void printLength(std::FILE* out, const LengthResult& result) {
  std::fprintf(out, "Impulse response %.0f s (%u partitions per channel), audio %.1f s\n",
               result.irSeconds, result.partitions, result.audioSeconds);
  std::fprintf(out, "  %-20s %9s %9s %9s %9s %9s %25s %10s %6s\n", "contender", "CPU/s",
               "block med", "worst", "RSS+ MB", "load ms", "cb med/max (hand copy) us", "max err", "delay");
  for (const ContenderResult& contender : result.contenders) printRow(out, contender);
  if (const ContenderResult* ours = findOurs(result)) {
    std::fprintf(out, "  %-28s %9s %9s %9s %9s %9s\n", "ratios", "CPU/s", "block med", "worst",
                 "RSS+", "load");
    for (const ContenderResult& peer : result.contenders)
      if (!peer.isOurs) printRatioRow(out, ours->figures, peer);
  }
  const ArithmeticFloor& f = result.floor;
  if (f.partitions == 0) {
    std::fprintf(out, "\n");
    return;
  }
  std::fprintf(out,
               "  floor per block and channel: transforms %.2f MFLOP, multiply-accumulate %.2f "
               "MFLOP, spectra %.1f MB (%.1f MB with write-back) at %.1f GB/s per core\n",
               1e-6 * f.transformFlops, 1e-6 * f.accumulateFlops, 1e-6 * f.spectrumBytes,
               1e-6 * f.trafficBytes, 1e-9 * f.bandwidthPerCore);
  std::fprintf(out, "  floor: compute %.1f us, memory %.1f us -> at least %.4f CPU/s", 1e6 * f.computeSeconds,
               1e6 * f.memorySeconds, f.cpuPerAudioSecond);
  if (const ContenderResult* ours = findOurs(result))
    std::fprintf(out, " (ours at %.2f x the floor)", ratio(cpuPerAudioSecond(ours->figures), f.cpuPerAudioSecond));
  std::fprintf(out, "\n\n");
}

bool printSummary(std::FILE* out, const std::vector<LengthResult>& results) {
  bool allMet = true;
  auto verdict = [&allMet](bool met) {
    allMet = allMet && met;
    return met ? "met" : "MISSED";
  };
  std::fprintf(out, "Targets of the engine\n");
  for (const LengthResult& result : results) {
    const ContenderResult* ours = findOurs(result);
    if (!ours) {
      std::fprintf(out, "  %4.0f s: no result of ours: MISSED\n", result.irSeconds);
      allMet = false;
      continue;
    }
    const double cpu = cpuPerAudioSecond(ours->figures);
    for (const ContenderResult& peer : result.contenders) {
      if (!peer.figures.ok || (!peer.isReference && !peer.isZitaUniform)) continue;
      const double limit = peer.isReference ? kReferenceTarget : kZitaTarget;
      const double r = ratio(cpu, cpuPerAudioSecond(peer.figures));
      std::fprintf(out, "  %4.0f s: CPU ours / %-18s %.3f (at most %.2f): %s\n", result.irSeconds,
                   peer.figures.name, r, limit, verdict(r <= limit));
    }
    if (result.irSeconds == kWorstBlockTargetLength) {
      const double worst = ours->figures.worstBlockSeconds / kBlockSeconds;
      std::fprintf(out, "  %4.0f s: worst block %.2f %% of real time (below %.0f %%): %s\n",
                   result.irSeconds, 100 * worst, 100 * kWorstBlockTarget, verdict(worst < kWorstBlockTarget));
    }
    const double callback = ours->figures.medianCallbackSeconds;
    const double handover = ours->figures.medianHandoverSeconds;
    std::fprintf(out,
                 "  %4.0f s: callback %.2f us median (copying through a worker's rings %.2f us, "
                 "bare %.2f us; at most twice the first): %s\n",
                 result.irSeconds, 1e6 * callback, 1e6 * handover, 1e6 * ours->figures.medianCopySeconds,
                 verdict(callback <= kCallbackCopyFactor * handover));
    std::fprintf(out, "  %4.0f s: paced callbacks that waited for the worker: %llu of %u\n", result.irSeconds,
                 static_cast<unsigned long long>(ours->figures.latePacedCallbacks), kPacedCallbacks);
    if (ours->agreement.compared) {
      const bool agrees = ours->agreement.relativeMaxError <= kOutputTolerance;
      std::fprintf(out, "  %4.0f s: output within %.0e of the reference: %s\n", result.irSeconds,
                   kOutputTolerance, verdict(agrees));
    }
  }
  std::fprintf(out, "%s\n", allMet ? "All targets met." : "Some targets missed.");
  return allMet;
}

}  // namespace bench
