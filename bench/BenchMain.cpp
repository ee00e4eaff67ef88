#include "bench/BenchMain.h"

#include <stdlib.h>
#include <sched.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "bench/BenchReport.h"
#include "bench/FftwPeer.h"
#include "bench/LinearReference.h"
#include "bench/LspPeer.h"
#include "bench/RestoreTiming.h"
#include "bench/ScaleRun.h"
#include "bench/ZitaPeer.h"
#include "diagnostics/Trace.h"

namespace bench {
namespace {

constexpr unsigned kEngineBlock = 4096;
// Silence after the audio, so that every contender's delayed output of the
// last audio frame is in the run.
constexpr std::size_t kTailFrames = 4 * kEngineBlock;
constexpr double kFullAudioSeconds = 60;
constexpr double kQuickAudioSeconds = 5;
// Instances are counted at this length, in trials of this much paced audio.
constexpr double kScaleIrSeconds = 10;
constexpr double kFullScaleTrialSeconds = 20;
constexpr double kQuickScaleTrialSeconds = 1.5;
// --quick brackets each count within a factor of two (no bisection).
constexpr unsigned kFullBisections = 5;
constexpr unsigned kQuickBisections = 0;
// The paced phase of each run with --quick: 8 engine blocks (0.7 s).
constexpr unsigned kQuickPacedBlocks = 8;

struct Options {
  double audioSeconds = kFullAudioSeconds;
  std::vector<double> irSeconds{1, 10, 60, 300};
  // Empty: every contender and the machine's limits; else just the one named
  // ("ours", "fftw", "zita-uniform", "zita-non-uniform", "lsp"), for profiling,
  // or "zero-latency": the zero-latency rows alone.
  std::string only;
  bool quick = false;
  bool scale = true;  // count the instances that run at once
  // Runs of each contender; the one with the least CPU time is reported, so
  // that other work on the machine disturbs the table less.
  unsigned repeats = 1;
  // Nonzero: one instance trial of that many on `trialCores` cores, alone.
  unsigned trialInstances = 0;
  unsigned trialCores = 2;
  bool trialZita = false;  // the trial's instances are zita non-uniform's
  bool ok = true;
};

void printUsage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [--quick] [--audio SECONDS] [--lengths S1,S2,...] [--repeat N] [--only NAME]\n"
               "          [--no-scale] [--trial INSTANCES [--cores N] [--zita]]\n"
               "  default: impulse responses of 1, 10, 60 and 300 s, 60 s of stereo audio each\n"
               "  --quick: 10 s of audio per length and shorter instance trials, for trying things out\n"
               "  --repeat N: run each contender N times and report its run with the least CPU time\n"
               "  --only ours|fftw|zita-uniform|zita-non-uniform|lsp: that contender alone, no\n"
               "    machine limits and no instance count (for profiling)\n"
               "  --only zero-latency: the zero-latency rows alone (10 and 60 s responses, host\n"
               "    blocks of 64, 256 and 1024 frames; with --quick under two minutes)\n"
               "  --only rebuild: the rate changes, the reshapes, the restores and the 96 kHz load alone\n"
               "  --only memory: the resident memory per instance alone (10 and 300 s responses)\n"
               "  --no-scale: no count of the instances that run at once in real time\n"
               "  --trial INSTANCES: one instance trial alone (10 s response, 512-frame blocks) on\n"
               "    the first N cores this process may use (--cores, default 2), for profiling a crowd\n"
               "    (the engine linked in, which also counts callbacks that waited; --zita: zita's)\n",
               program);
}

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc && options.ok; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quick") {
      options.audioSeconds = kQuickAudioSeconds;
      options.quick = true;
      pacedBlocksOfRuns = kQuickPacedBlocks;
    } else if (arg == "--no-scale") {
      options.scale = false;
    } else if (arg == "--audio" && i + 1 < argc) {
      options.audioSeconds = std::atof(argv[++i]);
      options.ok = options.audioSeconds > 0;
    } else if (arg == "--repeat" && i + 1 < argc) {
      options.repeats = unsigned(std::atoi(argv[++i]));
      options.ok = options.repeats >= 1;
    } else if (arg == "--only" && i + 1 < argc) {
      options.only = argv[++i];
      options.ok = options.only == "ours" || options.only == "fftw" || options.only == "zita-uniform" ||
                   options.only == "zita-non-uniform" || options.only == "lsp" ||
                   options.only == "zero-latency" || options.only == "rebuild" || options.only == "memory";
    } else if (arg == "--trial" && i + 1 < argc) {
      options.trialInstances = unsigned(std::atoi(argv[++i]));
      options.ok = options.trialInstances >= 1;
    } else if (arg == "--zita") {
      options.trialZita = true;
    } else if (arg == "--cores" && i + 1 < argc) {
      options.trialCores = unsigned(std::atoi(argv[++i]));
      options.ok = options.trialCores >= 1;
    } else if (arg == "--lengths" && i + 1 < argc) {
      options.irSeconds.clear();
      std::stringstream list(argv[++i]);
      std::string item;
      while (std::getline(list, item, ',')) {
        const double seconds = std::atof(item.c_str());
        options.ok = options.ok && seconds > 0;
        options.irSeconds.push_back(seconds);
      }
    } else {
      options.ok = false;
    }
  }
  if (!options.ok) printUsage(argv[0]);
  return options;
}

std::string processorName() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line, model = "unknown processor";
  while (std::getline(cpuinfo, line))
    if (line.rfind("model name", 0) == 0) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  return model + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores online";
}

StereoSignal paddedInput(double audioSeconds, std::size_t& audioFrames) {
  audioFrames = std::size_t(std::ceil(audioSeconds * kSampleRate / kEngineBlock)) * kEngineBlock;
  StereoSignal input = makeNoiseInput(audioFrames, 0x5eed1234u);
  for (std::vector<float>& channel : input) channel.resize(audioFrames + kTailFrames, 0.0f);
  return input;
}

// Every run's output is checked against linear convolution and, when there
// is one, against the FFTW peer's output over all frames.
ContenderResult runOne(const ContenderFactory& factory, Role role, const std::string& wavPath,
                       const StereoSignal& input, SharedStereo& output, std::size_t audioFrames,
                       const LinearReference& linear, const StereoSignal& peerOutput, unsigned repeats) {
  ContenderResult best;
  for (unsigned run = 0; run < repeats; ++run) {
    ContenderResult result;
    result.role = role;
    result.figures = runContender(factory, wavPath, input, output);
    result.agreement.latencyFrames = result.figures.latencyFrames;
    if (result.figures.ok && !peerOutput.empty())
      result.agreement = compareOutput(input, peerOutput, output, audioFrames, result.figures.latencyFrames,
                                       result.figures.wetOnly);
    if (result.figures.ok && result.agreement.latencyFrames >= 0)
      result.linearError = linear.relativeError(input, output, std::size_t(result.agreement.latencyFrames),
                                                result.figures.wetOnly);
    if (run == 0 || (result.figures.ok && (!best.figures.ok || result.figures.cpuSeconds < best.figures.cpuSeconds)))
      best = result;
  }
  return best;
}

std::string impulseResponseFile(const std::string& folder, double irSeconds) {
  return folder + "/ir-" + std::to_string(int(irSeconds)) + "s.wav";
}

// The response every contender and trial of a length meets.
StereoSignal impulseResponseOf(double irSeconds) {
  return makeDecayingNoise(irSeconds, 0x1badb002u + unsigned(irSeconds));
}

LengthResult benchmarkLength(double irSeconds, const Options& options, const EngineFlavour& flavour,
                             const MachineLimits& limits, const std::string& folder) {
  LengthResult result;
  result.irSeconds = irSeconds;
  const std::string wavPath = impulseResponseFile(folder, irSeconds);
  const StereoSignal ir = impulseResponseOf(irSeconds);
  result.partitions = unsigned((ir[0].size() + kEngineBlock - 1) / kEngineBlock);
  if (!writeFloatWav(wavPath, ir)) {
    std::fprintf(stderr, "cannot write %s\n", wavPath.c_str());
    return result;
  }
  std::size_t audioFrames = 0;
  const StereoSignal input = paddedInput(options.audioSeconds, audioFrames);
  result.audioSeconds = double(audioFrames) / kSampleRate;
  const LinearReference linear(input, ir, audioFrames);
  result.linearFrames = linear.checkedFrames();
  SharedStereo output(input[0].size());

  // The floor's bandwidth is measured before and after the contenders; on a
  // busy machine the better moment is the nearer to a lower bound.
  if (options.only.empty()) {
    result.floor = arithmeticFloor(result.partitions, limits);
    result.bestFloor = bestPartitioningFloor(result.partitions, limits);
  }
  auto wanted = [&options](const char* name) { return options.only.empty() || options.only == name; };
  // The FFTW peer runs first: its output, once it agrees with linear
  // convolution, checks every other contender over all frames.
  StereoSignal peerOutput;
  ContenderResult peer;
  if (options.only != "ours") {
    peer = runOne([] { return std::make_unique<FftwPeer>(); }, Role::FftwPeer, wavPath, input, output, audioFrames,
                  linear, {}, options.repeats);
    if (peer.figures.ok)
      for (int c = 0; c < 2; ++c) peerOutput.emplace_back(output.channel(c), output.channel(c) + output.size());
  }
  auto run = [&](const ContenderFactory& factory, Role role) {
    result.contenders.push_back(
        runOne(factory, role, wavPath, input, output, audioFrames, linear, peerOutput, options.repeats));
  };
  if (wanted("ours")) run(flavour.factory, Role::Ours);
  if (wanted("fftw")) result.contenders.push_back(peer);
  if (wanted("zita-uniform"))
    run([] { return std::make_unique<ZitaPeer>(ZitaPeer::Layout::Uniform4096); }, Role::ZitaUniform);
  if (wanted("zita-non-uniform"))
    run([] { return std::make_unique<ZitaPeer>(ZitaPeer::Layout::NonUniform); }, Role::ZitaNonUniform);
  if (wanted("lsp") && !LspPeer::libraryPath().empty())
    run([] { return std::make_unique<LspPeer>(); }, Role::Lsp);
  if (options.only.empty()) {
    const ArithmeticFloor after = arithmeticFloor(result.partitions, limits);
    if (after.cpuPerAudioSecond < result.floor.cpuPerAudioSecond) result.floor = after;
    const ArithmeticFloor bestAfter = bestPartitioningFloor(result.partitions, limits);
    if (bestAfter.cpuPerAudioSecond < result.bestFloor.cpuPerAudioSecond) result.bestFloor = bestAfter;
  }
  // The instance count uses the 10 s file later.
  if (!options.scale || !options.only.empty() || irSeconds != kScaleIrSeconds) std::remove(wavPath.c_str());
  return result;
}

const ContenderResult* roleIn(const LengthResult& result, Role role) {
  for (const ContenderResult& contender : result.contenders)
    if (contender.role == role && contender.figures.ok) return &contender;
  return nullptr;
}

// The cores this process may use (a taskset or a container may give fewer
// than are online).
unsigned allowedCores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  return sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? unsigned(std::max(1, CPU_COUNT(&allowed)))
                                                             : unsigned(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

// One contender's crowd on two cores and on all cores, the search starting
// where its CPU share from the length's run points.
CrowdCounts countCrowd(const ContenderFactory& factory, const ContenderResult& alone, const std::string& wavPath,
                       const StereoSignal& input, double trialSeconds, unsigned bisections) {
  CrowdCounts crowd;
  crowd.name = alone.figures.name;
  crowd.cpuShare = alone.figures.cpuSeconds / alone.figures.audioSeconds;
  crowd.residentMb = double(std::max(1L, alone.figures.peakRssKb - alone.figures.baseRssKb)) / 1024;
  const unsigned allCores = allowedCores();
  const long residentKb = std::max(1L, marginalResidentKb(factory, wavPath));
  for (unsigned cores : {2u, allCores}) {
    // On two cores from the CPU share alone; on all cores from twice the
    // two cores' count (a crowd costs more per instance than one alone, and
    // one audio thread or the memory bounds it before the cores do).
    const unsigned expected = crowd.results.empty() || crowd.results.back().instances == 0
                                  ? unsigned(0.8 * cores / std::max(1e-6, crowd.cpuShare))
                                  : 2 * crowd.results.back().instances;
    crowd.results.push_back(
        measureScale(factory, wavPath, input, cores, trialSeconds, expected, bisections, residentKb));
    if (cores == allCores) break;
  }
  return crowd;
}

// Instances of the 10 s response, ours and zita non-uniform in the same
// harness, each as a host runs it.
ScaleReport countInstances(const Options& options, const EngineFlavour& flavour, const std::string& folder,
                           const std::vector<LengthResult>& results) {
  ScaleReport report;
  report.irSeconds = kScaleIrSeconds;
  report.bracketed = options.quick && kQuickBisections == 0;
  const ContenderResult* ours = nullptr;
  const ContenderResult* zita = nullptr;
  for (const LengthResult& result : results)
    if (result.irSeconds == kScaleIrSeconds) {
      ours = roleIn(result, Role::Ours);
      zita = roleIn(result, Role::ZitaNonUniform);
    }
  const std::string wavPath = impulseResponseFile(folder, kScaleIrSeconds);
  std::size_t audioFrames = 0;
  const StereoSignal input = paddedInput(kQuickAudioSeconds, audioFrames);
  const double trialSeconds = options.quick ? kQuickScaleTrialSeconds : kFullScaleTrialSeconds;
  const unsigned bisections = options.quick ? kQuickBisections : kFullBisections;
  if (ours && ours->figures.cpuSeconds > 0)
    report.ours = countCrowd(flavour.factory, *ours, wavPath, input, trialSeconds, bisections);
  if (zita && zita->figures.cpuSeconds > 0)
    report.zita = countCrowd([] { return ZitaPeer::asInHost(ZitaPeer::Layout::NonUniform); }, *zita, wavPath,
                             input, trialSeconds, bisections);
  std::remove(wavPath.c_str());
  return report;
}

// Per instance, ours and zita non-uniform's: 1 + 8 instances of the 10 s
// response, 1 + 2 of the 300 s one (several GB at once otherwise; 1 + 1
// with --quick).
std::vector<MemoryRow> measureMemory(const std::string& folder, bool quick) {
  std::vector<MemoryRow> rows;
  for (const double irSeconds : {10.0, 300.0}) {
    MemoryRow row;
    row.irSeconds = irSeconds;
    row.instances = irSeconds <= 10 ? 9 : quick ? 2 : 3;
    std::vector<std::string> own;
    bool written = true;
    for (unsigned i = 0; i < row.instances && written; ++i) {
      own.push_back(folder + "/memory-" + std::to_string(int(irSeconds)) + "s-" + std::to_string(i) + ".wav");
      // Responses alike in all but their noise: one file each.
      written = writeFloatWav(own.back(), makeDecayingNoise(irSeconds, 0x1badb002u + unsigned(irSeconds) + 7919 * i));
    }
    if (written) {
      const std::vector<std::string> same(row.instances, own.front());
      row.oursOwn = measureInstanceMemoryAfresh("ours", own);
      row.oursSame = measureInstanceMemoryAfresh("ours", same);
      row.zitaOwn = measureInstanceMemoryAfresh("zita", own);
      row.zitaSame = measureInstanceMemoryAfresh("zita", same);
    }
    for (const std::string& path : own) std::remove(path.c_str());
    rows.push_back(row);
    std::fflush(stdout);
  }
  return rows;
}

int runOneTrial(const Options& options, const EngineFlavour& flavour, const std::string& folder) {
  const std::string wavPath = impulseResponseFile(folder, kScaleIrSeconds);
  if (!writeFloatWav(wavPath, impulseResponseOf(kScaleIrSeconds))) {
    std::fprintf(stderr, "cannot write %s\n", wavPath.c_str());
    return 1;
  }
  std::size_t audioFrames = 0;
  const StereoSignal input = paddedInput(kQuickAudioSeconds, audioFrames);
  const double trialSeconds = options.quick ? kQuickScaleTrialSeconds : kFullScaleTrialSeconds;
  const SingleTrial trial = runSingleTrial(options.trialZita ? ContenderFactory([] {
    return ZitaPeer::asInHost(ZitaPeer::Layout::NonUniform);
  }) : flavour.engineFactory, wavPath, input, options.trialCores,
                                           options.trialInstances, trialSeconds);
  if (!trial.loaded)
    std::printf("%u instances on %u cores: could not load\n", options.trialInstances, options.trialCores);
  else if (!trial.realTime)
    std::printf("%u instances on %u cores: late (%s; that period's calls %.1f ms, slowest %.1f ms)\n",
                options.trialInstances, options.trialCores,
                trial.lateByOverrun     ? "the calls overran the period"
                : options.trialZita ? "a level of an instance was late"
                                    : "a call waited for its worker",
                1e3 * trial.lateCallsSeconds, 1e3 * trial.lateSlowestCallSeconds);
  else
    std::printf("%u instances on %u cores: in real time, %.4f CPU/s per instance (%.0f %% in the kernel), "
                "%.1f us per call\n",
                options.trialInstances, options.trialCores, trial.cpuPerInstance, 100 * trial.systemShare,
                1e6 * trial.meanCallSeconds);
  return 0;
}

void removeFolder(const char* folder) {
  const std::string cleanup = std::string("rm -rf '") + folder + "'";
  if (std::system(cleanup.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", folder);
}

}  // namespace

int runBenchmark(int argc, char** argv, const EngineFlavour& flavour) {
  // A fresh image for one memory probe (measureInstanceMemoryAfresh).
  if (argc >= 4 && std::strcmp(argv[1], kMemoryProbeOption) == 0) {
    diagnostics::setTraceToStderr(false);
    const ContenderFactory zita = [] { return ZitaPeer::asInHost(ZitaPeer::Layout::NonUniform); };
    runMemoryProbe(std::strcmp(argv[2], "zita") == 0 ? zita : flavour.factory, std::atoi(argv[3]),
                   std::vector<std::string>(argv + 4, argv + argc));
  }
  const Options options = parseOptions(argc, argv);
  if (!options.ok) return 2;
  diagnostics::setTraceToStderr(false);

  std::string device;
  if (!flavour.probe(device)) {
    std::printf("Engine flavour %s: %s; skipped.\n", flavour.name.c_str(), device.c_str());
    return 0;
  }
  std::printf("Engine flavour %s on device: %s\n", flavour.name.c_str(), device.c_str());

  char folderTemplate[] = "/tmp/quillmere-bench-XXXXXX";
  const char* folder = mkdtemp(folderTemplate);
  if (!folder) {
    std::fprintf(stderr, "cannot make a temporary folder\n");
    return 1;
  }
  // The engine's diagnostic copy of each impulse response goes there too.
  setenv("XDG_CACHE_HOME", folder, 1);

  if (options.trialInstances != 0) {
    const int status = runOneTrial(options, flavour, folder);
    removeFolder(folder);
    return status;
  }
  if (options.only == "zero-latency") {
    std::printf("Machine: %s\n\n", processorName().c_str());
    const std::vector<ZeroLatencyRow> rows =
        runZeroLatencyRows(flavour.zeroLatency, options.audioSeconds, folder);
    std::printf("%s\n", printZeroLatencyTargets(stdout, rows) ? "All targets met." : "Some targets missed.");
    removeFolder(folder);
    return 0;
  }
  if (options.only == "memory") {
    const bool met = printMemory(stdout, measureMemory(folder, options.quick));
    std::printf("%s\n", met ? "All targets met." : "Some targets missed.");
    removeFolder(folder);
    return 0;
  }
  if (options.only == "rebuild") {
    const bool restoresMet = printRestores(stdout, measureRestores(flavour.plugin, folder, options.quick));
    const bool met = printRebuilds(stdout, measureRebuilds(flavour.plugin, folder)) && restoresMet;
    std::printf("%s\n", met ? "All targets met." : "Some targets missed.");
    removeFolder(folder);
    return 0;
  }
  MachineLimits limits;
  if (options.only.empty()) limits = measureMachineLimits();
  printMachine(stdout, limits, processorName());
  std::printf(
      "CPU/s: CPU time (user + system, all threads) per second of audio, in cores; block: wall\n"
      "time per 4096 frames in %% of its real time; RSS+: peak resident memory above the start;\n"
      "load: reading the file and preparing the spectra; cb: one 512-frame process() call at\n"
      "the audio rate (median and slowest of 384), beside the same samples copied through\n"
      "rings that a worker thread empties and fills (hand) and a bare copy (copy), timed\n"
      "in the same periods;\n"
      "lin err: largest difference to dry + 0.1 x the linear convolution (double precision, summed\n"
      "directly at the frames each length names) relative to the largest expected value there; peer err:\n"
      "largest difference to the FFTW peer's output over all frames relative to its peak (! above %.0e).\n"
      "Both signals are full-band noise (energy up to the Nyquist frequency).\n\n",
      kOutputTolerance);
  std::fflush(stdout);

  std::vector<LengthResult> results;
  for (double irSeconds : options.irSeconds) {
    results.push_back(benchmarkLength(irSeconds, options, flavour, limits, folder));
    printLength(stdout, results.back());
    std::fflush(stdout);
  }
  printOverview(stdout, results);
  ScaleReport scale;
  if (options.scale && options.only.empty()) scale = countInstances(options, flavour, folder, results);
  printScale(stdout, scale);
  bool memoryMet = true;
  if (options.only.empty()) memoryMet = printMemory(stdout, measureMemory(folder, options.quick));
  std::vector<ZeroLatencyRow> zeroRows;
  if (options.only.empty()) zeroRows = runZeroLatencyRows(flavour.zeroLatency, options.audioSeconds, folder);
  bool rebuildsMet = true;
  if (options.only.empty()) {
    rebuildsMet = printRebuilds(stdout, measureRebuilds(flavour.plugin, folder));
    rebuildsMet = printRestores(stdout, measureRestores(flavour.plugin, folder, options.quick)) && rebuildsMet;
  }
  const bool engineMet = printSummary(stdout, results, scale);
  // The engine's verdict line stays last when the zero-latency rows all pass.
  const bool zeroMet = zeroRows.empty() || printZeroLatencyTargets(stdout, zeroRows);
  if (engineMet && (!zeroMet || !rebuildsMet || !memoryMet)) std::printf("Some targets missed.\n");
  removeFolder(folder);
  return 0;
}

}  // namespace bench
