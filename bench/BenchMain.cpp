#include "bench/BenchMain.h"

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "bench/BenchReport.h"
#include "bench/FftwReference.h"
#include "bench/ZitaPeer.h"
#include "diagnostics/Trace.h"

namespace bench {
namespace {

constexpr unsigned kEngineBlock = 4096;
// Silence after the audio, so that every contender's delayed output of the
// last audio frame is in the run.
constexpr std::size_t kTailFrames = 4 * kEngineBlock;
constexpr double kFullAudioSeconds = 60;
constexpr double kQuickAudioSeconds = 10;

struct Options {
  double audioSeconds = kFullAudioSeconds;
  std::vector<double> irSeconds{1, 10, 60, 300};
  // Empty: every contender and the machine's limits; else just the one named
  // ("ours", "fftw", "zita-uniform", "zita-low-latency"), for profiling.
  std::string only;
  // Runs of each contender; the one with the least CPU time is reported, so
  // that other work on the machine disturbs the table less.
  unsigned repeats = 1;
  bool ok = true;
};

void printUsage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [--quick] [--audio SECONDS] [--lengths S1,S2,...] [--repeat N] [--only NAME]\n"
               "  default: impulse responses of 1, 10, 60 and 300 s, 60 s of stereo audio each\n"
               "  --quick: 10 s of audio per length, for trying things out\n"
               "  --repeat N: run each contender N times and report its run with the least CPU time\n"
               "  --only ours|fftw|zita-uniform|zita-low-latency: that contender alone, no\n"
               "    machine limits (for profiling)\n",
               program);
}

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc && options.ok; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quick") {
      options.audioSeconds = kQuickAudioSeconds;
    } else if (arg == "--audio" && i + 1 < argc) {
      options.audioSeconds = std::atof(argv[++i]);
      options.ok = options.audioSeconds > 0;
    } else if (arg == "--repeat" && i + 1 < argc) {
      options.repeats = unsigned(std::atoi(argv[++i]));
      options.ok = options.repeats >= 1;
    } else if (arg == "--only" && i + 1 < argc) {
      options.only = argv[++i];
      options.ok = options.only == "ours" || options.only == "fftw" || options.only == "zita-uniform" ||
                   options.only == "zita-low-latency";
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

ContenderResult runOne(const ContenderFactory& factory, const std::string& wavPath,
                       const StereoSignal& input, SharedStereo& output, std::size_t audioFrames,
                       const StereoSignal& reference, unsigned repeats) {
  ContenderResult best;
  for (unsigned run = 0; run < repeats; ++run) {
    ContenderResult result;
    result.figures = runContender(factory, wavPath, input, output);
    result.agreement.latencyFrames = result.figures.latencyFrames;
    if (result.figures.ok && !reference.empty())
      result.agreement = compareOutput(input, reference, output, audioFrames,
                                       result.figures.latencyFrames, result.figures.wetOnly);
    if (run == 0 || (result.figures.ok && (!best.figures.ok || result.figures.cpuSeconds < best.figures.cpuSeconds)))
      best = result;
  }
  return best;
}

LengthResult benchmarkLength(double irSeconds, const Options& options, const EngineFlavour& flavour,
                             const MachineLimits& limits, const std::string& folder) {
  LengthResult result;
  result.irSeconds = irSeconds;
  const std::string wavPath = folder + "/ir-" + std::to_string(int(irSeconds)) + "s.wav";
  {
    const StereoSignal ir = makeDecayingNoise(irSeconds, 0x1badb002u + unsigned(irSeconds));
    result.partitions = unsigned((ir[0].size() + kEngineBlock - 1) / kEngineBlock);
    if (!writeFloatWav(wavPath, ir)) {
      std::fprintf(stderr, "cannot write %s\n", wavPath.c_str());
      return result;
    }
  }
  std::size_t audioFrames = 0;
  const StereoSignal input = paddedInput(options.audioSeconds, audioFrames);
  result.audioSeconds = double(audioFrames) / kSampleRate;
  SharedStereo output(input[0].size());

  auto wanted = [&options](const char* name) { return options.only.empty() || options.only == name; };
  StereoSignal referenceOutput;
  ContenderResult reference;
  if (options.only != "ours") {
    // The output left by the last run is the reference (every run's is one).
    reference = runOne([] { return std::make_unique<FftwReference>(); }, wavPath, input, output,
                       audioFrames, {}, options.repeats);
    reference.isReference = true;
    if (reference.figures.ok)
      for (int c = 0; c < 2; ++c)
        referenceOutput.emplace_back(output.channel(c), output.channel(c) + output.size());
  }
  if (wanted("ours")) {
    ContenderResult ours =
        runOne(flavour.factory, wavPath, input, output, audioFrames, referenceOutput, options.repeats);
    ours.isOurs = true;
    result.contenders.push_back(ours);
  }
  if (wanted("fftw")) result.contenders.push_back(reference);
  if (wanted("zita-uniform")) {
    ContenderResult uniform =
        runOne([] { return std::make_unique<ZitaPeer>(ZitaPeer::Layout::Uniform4096); }, wavPath,
               input, output, audioFrames, referenceOutput, options.repeats);
    uniform.isZitaUniform = true;
    result.contenders.push_back(uniform);
  }
  if (wanted("zita-low-latency"))
    result.contenders.push_back(
        runOne([] { return std::make_unique<ZitaPeer>(ZitaPeer::Layout::LowLatency); }, wavPath, input,
               output, audioFrames, referenceOutput, options.repeats));
  std::remove(wavPath.c_str());
  if (options.only.empty()) result.floor = arithmeticFloor(result.partitions, limits);
  return result;
}

}  // namespace

int runBenchmark(int argc, char** argv, const EngineFlavour& flavour) {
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
      "max err: largest difference to the plain FFTW output relative to its peak (! above %.0e).\n\n",
      kOutputTolerance);
  std::fflush(stdout);

  std::vector<LengthResult> results;
  for (double irSeconds : options.irSeconds) {
    results.push_back(benchmarkLength(irSeconds, options, flavour, limits, folder));
    printLength(stdout, results.back());
    std::fflush(stdout);
  }
  printSummary(stdout, results);
  const std::string cleanup = std::string("rm -rf '") + folder + "'";
  if (std::system(cleanup.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", folder);
  return 0;
}

}  // namespace bench
