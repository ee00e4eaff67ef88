#include "bench/BenchReport.h"

#include <algorithm>
#include <cmath>

namespace bench {
namespace {

constexpr double kBlockSeconds = 4096.0 / 48000.0;
constexpr double kFftwPeerTarget = 1.0;
constexpr double kZitaUniformTarget = 0.4;
constexpr double kZitaNonUniformTarget = 0.7;
constexpr double kLspTarget = 1.0;  // below
constexpr double kWorstBlockTarget60 = 0.10;
constexpr double kWorstBlockTarget300 = 0.20;
constexpr double kMemoryTarget = 1.0;
constexpr double kBestFloorTarget = 1.5;  // ours against the best partitioning's floor
// Instances ours / zita non-uniform's: where the CPU bounds the crowd, and
// on all cores, where the memory does.
constexpr double kCrowdTargetTwoCores = 3.0;
constexpr double kCrowdTargetAllCores = 1.5;
constexpr double kCallbackCopyFactor = 2.0;

const Role kPeers[] = {Role::FftwPeer, Role::ZitaUniform, Role::ZitaNonUniform, Role::Lsp};

const char* shortName(Role role) {
  switch (role) {
    case Role::Ours: return "ours";
    case Role::FftwPeer: return "FFTW-DL";
    case Role::ZitaUniform: return "zita-u";
    case Role::ZitaNonUniform: return "zita-nu";
    case Role::Lsp: return "LSP";
  }
  return "?";
}

double cpuPerAudioSecond(const RunFigures& figures) {
  return figures.audioSeconds > 0 ? figures.cpuSeconds / figures.audioSeconds : 0;
}

double rssGrowthMb(const RunFigures& figures) { return double(figures.peakRssKb - figures.baseRssKb) / 1024.0; }

double ratio(double ours, double peer) { return peer > 0 ? ours / peer : 0; }

const ContenderResult* find(const LengthResult& result, Role role) {
  for (const ContenderResult& contender : result.contenders)
    if (contender.role == role && contender.figures.ok) return &contender;
  return nullptr;
}

bool agreesWithLinear(const ContenderResult& contender) {
  return contender.linearError >= 0 && contender.linearError <= kOutputTolerance;
}

double pacedCpuPerAudioSecond(const RunFigures& figures) {
  return figures.pacedAudioSeconds > 0 ? figures.pacedCpuSeconds / figures.pacedAudioSeconds : 0;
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
  char linear[16] = "-";
  if (contender.linearError >= 0)
    std::snprintf(linear, sizeof linear, "%.1e%s", contender.linearError, agreesWithLinear(contender) ? " " : "!");
  char peer[16] = "-";
  if (contender.role == Role::FftwPeer)
    std::snprintf(peer, sizeof peer, "itself");
  else if (contender.agreement.compared)
    std::snprintf(peer, sizeof peer, "%.1e%s", contender.agreement.relativeMaxError,
                  contender.agreement.relativeMaxError <= kOutputTolerance ? " " : "!");
  std::fprintf(out, "  %-20s %9.4f %9.4f %8.2f%% %8.2f%% %9.1f %9.1f %9.0f %25s %9s %9s %6d\n", f.name,
               cpuPerAudioSecond(f), pacedCpuPerAudioSecond(f), 100 * f.medianBlockSeconds / kBlockSeconds,
               100 * f.worstBlockSeconds / kBlockSeconds, rssGrowthMb(f), 1e3 * f.loadSeconds,
               1e3 * f.loadCpuSeconds, callback, linear, peer, contender.agreement.latencyFrames);
}

}  // namespace

void printThreads(std::FILE* out, const char* phase, const ThreadShare* shares, unsigned groups, double cpuSeconds,
                  double audioSeconds) {
  std::fprintf(out, "  %20s %-5s", "", phase);
  double listed = 0;
  const double audio = std::max(1e-9, audioSeconds);
  for (unsigned i = 0; i < groups; ++i) {
    listed += shares[i].seconds;
    std::fprintf(out, " %s", shares[i].name);
    if (shares[i].threads > 1) std::fprintf(out, " x%u", shares[i].threads);
    std::fprintf(out, " %.5f,", shares[i].seconds / audio);
  }
  std::fprintf(out, " ended or unlisted %.5f\n", std::max(0.0, cpuSeconds - listed) / audio);
}

namespace {

// Where each contender's process clock went: the whole child (start to exit)
// against its phases, and the flat-out run per thread.
void printClocks(std::FILE* out, const LengthResult& result) {
  std::fprintf(out, "  process clock (s): whole child = load + warm-up + flat out + paced + rest (start, paced wake-ups and copy baselines, exit);"
                    " the flat-out and paced\n"
                    "  phases per thread (thread CPU clocks, CPU/s; paced: the copy baselines left out)\n");
  for (const ContenderResult& contender : result.contenders) {
    const RunFigures& f = contender.figures;
    if (!f.ok) continue;
    const double phases = f.loadCpuSeconds + f.warmUpCpuSeconds + f.cpuSeconds + f.pacedCpuSeconds;
    std::fprintf(out, "  %-20s %.3f = %.3f + %.3f (%.4f CPU/s over %.2f s) + %.3f + %.3f + %.3f\n", f.name,
                 f.wholeCpuSeconds, f.loadCpuSeconds, f.warmUpCpuSeconds,
                 f.warmUpAudioSeconds > 0 ? f.warmUpCpuSeconds / f.warmUpAudioSeconds : 0, f.warmUpAudioSeconds,
                 f.cpuSeconds, f.pacedCpuSeconds, f.wholeCpuSeconds - phases);
    printThreads(out, "flat", f.threads, f.threadGroups, f.cpuSeconds, f.audioSeconds);
    printThreads(out, "paced", f.pacedThreads, f.pacedThreadGroups, f.pacedCpuSeconds, f.pacedAudioSeconds);
  }
}

void printRatioRow(std::FILE* out, const RunFigures& ours, const RunFigures& peer) {
  const std::string label = std::string("ours / ") + peer.name;
  std::fprintf(out, "  %-28.28s %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f\n", label.c_str(),
               ratio(cpuPerAudioSecond(ours), cpuPerAudioSecond(peer)),
               ratio(pacedCpuPerAudioSecond(ours), pacedCpuPerAudioSecond(peer)),
               ratio(ours.medianBlockSeconds, peer.medianBlockSeconds),
               ratio(ours.worstBlockSeconds, peer.worstBlockSeconds), ratio(rssGrowthMb(ours), rssGrowthMb(peer)),
               ratio(ours.loadSeconds, peer.loadSeconds));
}

void printFloorOf(std::FILE* out, const char* which, const ArithmeticFloor& f, const ContenderResult* ours) {
  std::fprintf(out, "  %s floor per block and channel (%u short", which, f.shortPartitions);
  if (f.longPartitions != 0) std::fprintf(out, " and %u long of %u blocks", f.longPartitions, f.longBlocks);
  std::fprintf(out,
               " partitions): transforms %.2f MFLOP in %.1f us (FFTW in cache) + products %.2f MFLOP at %.1f "
               "GFLOP/s; spectra streamed %.1f MB at %.1f GB/s per core\n",
               1e-6 * f.transformFlops, 1e6 * f.transformSeconds, 1e-6 * f.accumulateFlops, 1e-9 * f.peakFlops,
               1e-6 * f.trafficBytes, 1e-9 * f.bandwidthPerCore);
  std::fprintf(out, "  %s floor: compute %.1f us, memory %.1f us -> at least %.4f CPU/s", which,
               1e6 * f.computeSeconds, 1e6 * f.memorySeconds, f.cpuPerAudioSecond);
  if (ours) std::fprintf(out, " (ours at %.2f x)", ratio(cpuPerAudioSecond(ours->figures), f.cpuPerAudioSecond));
  std::fprintf(out, "\n");
}

void printFloor(std::FILE* out, const LengthResult& result) {
  const ContenderResult* ours = find(result, Role::Ours);
  printFloorOf(out, "engine's", result.floor, ours);
  if (result.bestFloor.partitions != 0) printFloorOf(out, "best partitioning's", result.bestFloor, ours);
}

// "met"/"MISSED", remembering a miss.
class Verdicts {
 public:
  const char* operator()(bool met) {
    allMet = allMet && met;
    return met ? "met" : "MISSED";
  }
  bool all() const { return allMet; }

 private:
  bool allMet = true;
};

void printCpuTargets(std::FILE* out, const LengthResult& result, double cpu, Verdicts& verdict) {
  for (Role role : kPeers) {
    const ContenderResult* peer = find(result, role);
    if (!peer) continue;
    const double r = ratio(cpu, cpuPerAudioSecond(peer->figures));
    const bool below = role == Role::Lsp;
    const double limit = role == Role::FftwPeer      ? kFftwPeerTarget
                         : role == Role::ZitaUniform ? kZitaUniformTarget
                         : role == Role::Lsp         ? kLspTarget
                                                     : kZitaNonUniformTarget;
    std::fprintf(out, "  %4.0f s: CPU ours / %-18s %.3f (%s %.2f): %s\n", result.irSeconds, peer->figures.name, r,
                 below ? "below" : "at most", limit, verdict(below ? r < limit : r <= limit));
  }
}

void printOtherTargets(std::FILE* out, const LengthResult& result, const ContenderResult& ours, Verdicts& verdict) {
  const double worst = ours.figures.worstBlockSeconds / kBlockSeconds;
  if ((result.irSeconds == 10 || result.irSeconds == 60 || result.irSeconds == 300) &&
      result.bestFloor.cpuPerAudioSecond > 0) {
    const double r = ratio(cpuPerAudioSecond(ours.figures), result.bestFloor.cpuPerAudioSecond);
    std::fprintf(out, "  %4.0f s: CPU ours / the best partitioning's floor %.2f (at most %.1f): %s\n",
                 result.irSeconds, r, kBestFloorTarget, verdict(r <= kBestFloorTarget));
  }
  if (result.irSeconds == 60 || result.irSeconds == 300) {
    const double limit = result.irSeconds == 60 ? kWorstBlockTarget60 : kWorstBlockTarget300;
    std::fprintf(out, "  %4.0f s: worst block %.2f %% of real time (below %.0f %%): %s\n", result.irSeconds,
                 100 * worst, 100 * limit, verdict(worst < limit));
  }
  const double callback = ours.figures.medianCallbackSeconds;
  const double handover = ours.figures.medianHandoverSeconds;
  std::fprintf(out,
               "  %4.0f s: callback %.2f us median (through a worker's rings %.2f us, bare copy %.2f us; "
               "at most twice the first): %s\n",
               result.irSeconds, 1e6 * callback, 1e6 * handover, 1e6 * ours.figures.medianCopySeconds,
               verdict(callback <= kCallbackCopyFactor * handover));
  if (ours.figures.countsLate)
    std::fprintf(out, "  %4.0f s: paced callbacks that waited for the worker: %llu\n", result.irSeconds,
                 static_cast<unsigned long long>(ours.figures.latePacedCallbacks));
  for (const ContenderResult& contender : result.contenders)
    if (contender.figures.ok && contender.linearError >= 0)
      std::fprintf(out, "  %4.0f s: %-18s within %.0e of linear convolution: %s\n", result.irSeconds,
                   contender.figures.name, kOutputTolerance,
                   contender.role == Role::Ours ? verdict(agreesWithLinear(contender))
                                                : (agreesWithLinear(contender) ? "yes" : "NO"));
}

}  // namespace

void printMachine(std::FILE* out, const MachineLimits& limits, const std::string& processor) {
  std::fprintf(out, "Machine: %s\n", processor.c_str());
  std::fprintf(out,
               "  single-core peak %.1f GFLOP/s; one core copy %.1f GB/s, triad %.1f GB/s (arrays of 128 MiB)\n\n",
               1e-9 * limits.peakFlopsPerCore, 1e-9 * limits.copyBytesPerSecond, 1e-9 * limits.triadBytesPerSecond);
}

void printLength(std::FILE* out, const LengthResult& result) {
  std::fprintf(out, "Impulse response %.0f s (%u partitions per channel), audio %.1f s, %zu frames per channel\n"
               "checked against linear convolution\n", result.irSeconds, result.partitions, result.audioSeconds,
               result.linearFrames);
  std::fprintf(out, "  %-20s %9s %9s %9s %9s %9s %9s %9s %25s %9s %9s %6s\n", "contender", "flat CPU/s",
               "paced", "block med", "worst", "RSS+ MB", "load ms", "load cpu", "cb med/max (hand copy) us",
               "lin err", "peer err", "delay");
  for (const ContenderResult& contender : result.contenders) printRow(out, contender);
  if (const ContenderResult* ours = find(result, Role::Ours)) {
    std::fprintf(out, "  %-28s %9s %9s %9s %9s %9s %9s\n", "ratios", "flat CPU", "paced", "block med", "worst",
                 "RSS+", "load");
    for (const ContenderResult& peer : result.contenders)
      if (peer.role != Role::Ours && peer.figures.ok) printRatioRow(out, ours->figures, peer.figures);
  }
  if (result.floor.partitions != 0) printFloor(out, result);
  printClocks(out, result);
  std::fprintf(out, "\n");
}

void printOverview(std::FILE* out, const std::vector<LengthResult>& results) {
  std::fprintf(out,
               "Overview: CPU time per second of audio (cores), ratios ours / peer, worst block of ours (%% of\n"
               "its real time), floor (CPU/s) and ours / floor\n");
  std::fprintf(out, "  %5s %8s", "IR", shortName(Role::Ours));
  for (Role role : kPeers) std::fprintf(out, " %8s", shortName(role));
  for (Role role : kPeers) std::fprintf(out, " %8s", (std::string("/") + shortName(role)).c_str());
  std::fprintf(out, " %7s %8s %7s %8s %7s\n", "worst", "floor", "/floor", "best", "/best");
  for (const LengthResult& result : results) {
    const ContenderResult* ours = find(result, Role::Ours);
    const double cpu = ours ? cpuPerAudioSecond(ours->figures) : 0;
    std::fprintf(out, "  %4.0fs %8.4f", result.irSeconds, cpu);
    for (Role role : kPeers) {
      const ContenderResult* peer = find(result, role);
      if (peer) std::fprintf(out, " %8.4f", cpuPerAudioSecond(peer->figures));
      else std::fprintf(out, " %8s", "-");
    }
    for (Role role : kPeers) {
      const ContenderResult* peer = find(result, role);
      if (peer && ours) std::fprintf(out, " %8.3f", ratio(cpu, cpuPerAudioSecond(peer->figures)));
      else std::fprintf(out, " %8s", "-");
    }
    const double worst = ours ? 100 * ours->figures.worstBlockSeconds / kBlockSeconds : 0;
    std::fprintf(out, " %6.2f%% %8.4f %7.2f %8.4f %7.2f\n", worst, result.floor.cpuPerAudioSecond,
                 ratio(cpu, result.floor.cpuPerAudioSecond), result.bestFloor.cpuPerAudioSecond,
                 ratio(cpu, result.bestFloor.cpuPerAudioSecond));
  }
  std::fprintf(out, "\n");
}

namespace {

void printCrowd(std::FILE* out, const CrowdCounts& crowd) {
  std::fprintf(out, "  %s (alone %.4f CPU/s, %.1f MB resident):\n", crowd.name.c_str(), crowd.cpuShare,
               crowd.residentMb);
  for (const ScaleResult& result : crowd.results) {
    std::fprintf(out, "  %4u cores: ", result.cores);
    if (result.failed) std::fprintf(out, "no trial could load its instances; ");
    else if (result.loadFailedAt != 0) std::fprintf(out, "%u could not be loaded; ", result.loadFailedAt);
    if (result.firstLate == 0)
      std::fprintf(out, "%u run (as many as %s; none was late)", result.instances,
                   result.loadFailedAt != 0 ? "could be loaded" : "half the free memory holds");
    else
      std::fprintf(out, "%u run, %u were late (%s; woke %.2f ms late, calls %.2f ms, slowest %.2f ms)",
                   result.instances, result.firstLate,
                   result.lateByOverrun ? "the calls overran a period" : "an instance's own threads were late",
                   1e3 * result.lateWokeSeconds, 1e3 * result.lateCallsSeconds, 1e3 * result.lateSlowestCallSeconds);
    if (result.instances != 0) std::fprintf(out, "; there each took %.4f CPU/s", result.cpuPerInstance);
    std::fprintf(out, "; one more adds %.1f MB resident\n", result.marginalResidentMb);
  }
}

const ScaleResult* onCores(const CrowdCounts& crowd, unsigned cores) {
  for (const ScaleResult& result : crowd.results)
    if (result.cores == cores) return &result;
  return nullptr;
}

}  // namespace

void printScale(std::FILE* out, const ScaleReport& scale) {
  if (scale.ours.results.empty() && scale.zita.results.empty()) return;
  std::fprintf(out,
               "Instances of a %.0f s impulse response in real time, side by side (512-frame blocks, one audio\n"
               "thread at SCHED_FIFO %d calling them all, each as a host runs it: ours through the plug-in,\n"
               "zita non-uniform free-running, its threads at real-time priorities below the audio thread's).\n"
               "A trial is late when one period's calls overran it or (zita) a level of an instance was late.\n"
               "CPU/s: the whole trial process's clock per instance and second of audio (judged periods).\n",
               scale.irSeconds, kAudioThreadPriority);
  printCrowd(out, scale.ours);
  printCrowd(out, scale.zita);
  for (const ScaleResult& result : scale.ours.results)
    if (const ScaleResult* zita = onCores(scale.zita, result.cores))
      std::fprintf(out, "  %4u cores: ours / zita %.2f\n", result.cores, ratio(result.instances, zita->instances));
  std::fprintf(out, "\n");
}

bool printMemory(std::FILE* out, const std::vector<MemoryRow>& rows) {
  if (rows.empty()) return true;
  std::fprintf(out,
               "Resident memory per instance, MB (each contender in a fresh process of its own; zita non-uniform\n"
               "as the crowd runs it). alone: the first instance's peak from its load on (RSS+), less the\n"
               "libraries' pages; one more: what each further instance adds once loaded and 16 calls in, all\n"
               "of the same file or each of its own.\n"
               "     IR  inst |  alone: ours    zita  ours/zita | one more, same file: ours    zita  ours/zita |"
               " own files: ours    zita  ours/zita\n");
  auto cell = [&](const InstanceMemory& ours, const InstanceMemory& zita, double InstanceMemory::*figure) {
    if (!ours.ok || !zita.ok) {
      std::fprintf(out, " %10s %7s %10s", ours.ok ? "" : "failed", zita.ok ? "" : "failed", "-");
      return;
    }
    std::fprintf(out, " %10.1f %7.1f %10.3f", ours.*figure, zita.*figure, ratio(ours.*figure, zita.*figure));
  };
  for (const MemoryRow& row : rows) {
    std::fprintf(out, "  %4.0f s  %4u |      ", row.irSeconds, row.instances);
    cell(row.oursOwn, row.zitaOwn, &InstanceMemory::aloneMb);
    std::fprintf(out, " |                   ");
    cell(row.oursSame, row.zitaSame, &InstanceMemory::moreMb);
    std::fprintf(out, " |          ");
    cell(row.oursOwn, row.zitaOwn, &InstanceMemory::moreMb);
    std::fprintf(out, "\n");
  }
  Verdicts verdict;
  std::fprintf(out, "Targets of the memory\n");
  for (const MemoryRow& row : rows) {
    struct Line {
      const char* what;
      const InstanceMemory& ours;
      const InstanceMemory& zita;
      double InstanceMemory::*figure;
    };
    const Line lines[] = {{"alone", row.oursOwn, row.zitaOwn, &InstanceMemory::aloneMb},
                          {"one more, same file", row.oursSame, row.zitaSame, &InstanceMemory::moreMb},
                          {"one more, its own file", row.oursOwn, row.zitaOwn, &InstanceMemory::moreMb}};
    for (const Line& line : lines) {
      const bool measured = line.ours.ok && line.zita.ok;
      const double r = measured ? ratio(line.ours.*line.figure, line.zita.*line.figure) : 0;
      std::fprintf(out, "  %4.0f s: resident memory %-22s ours %.1f / zita %.1f MB = %.3f (at most %.1f): %s\n",
                   row.irSeconds, line.what, line.ours.*line.figure, line.zita.*line.figure, r, kMemoryTarget,
                   verdict(measured && r <= kMemoryTarget));
    }
  }
  std::fprintf(out, "\n");
  return verdict.all();
}

bool printSummary(std::FILE* out, const std::vector<LengthResult>& results, const ScaleReport& scale) {
  Verdicts verdict;
  std::fprintf(out, "Targets of the engine\n");
  for (const LengthResult& result : results) {
    const ContenderResult* ours = find(result, Role::Ours);
    if (!ours) {
      std::fprintf(out, "  %4.0f s: no result of ours: %s\n", result.irSeconds, verdict(false));
      continue;
    }
    printCpuTargets(out, result, cpuPerAudioSecond(ours->figures), verdict);
    printOtherTargets(out, result, *ours, verdict);
  }
  for (const ScaleResult& result : scale.ours.results) {
    const ScaleResult* zita = onCores(scale.zita, result.cores);
    if (!zita) continue;
    const bool twoCores = result.cores == 2;
    const double target = twoCores ? kCrowdTargetTwoCores : kCrowdTargetAllCores;
    const double r = ratio(result.instances, zita->instances);
    std::fprintf(out, "  %4.0f s: instances in real time on %u cores, ours %u / zita %u = %.2f (at least %.1f)%s%s: %s\n",
                 scale.irSeconds, result.cores, result.instances, zita->instances, r, target,
                 result.firstLate == 0 ? (result.loadFailedAt != 0 ? ", ours stopped by loading"
                                                                   : ", ours stopped by the free memory")
                                       : "",
                 scale.bracketed ? ", counts within a factor of two (--quick)" : "",
                 verdict(!result.failed && zita->instances > 0 && r >= target));
  }
  std::fprintf(out, "%s\n", verdict.all() ? "All targets met." : "Some targets missed.");
  return verdict.all();
}

}  // namespace bench
