// Entry point of one flavour's benchmark; the flavour's name comes from the
// build (QUILLMERE_BENCH_FLAVOUR).
#include <memory>

#include "bench/BenchMain.h"
#include "bench/EngineContender.h"
#include "bench/HeadBreakdown.h"
#include "bench/HeadContender.h"
#include "bench/PluginContender.h"

int main(int argc, char** argv) {
  bench::EngineFlavour flavour;
  flavour.name = QUILLMERE_BENCH_FLAVOUR;
  flavour.probe = bench::describeDevice;
  flavour.factory = [] {
    return std::make_unique<bench::PluginContender>(QUILLMERE_BENCH_PLUGIN, QUILLMERE_BENCH_FLAVOUR);
  };
  flavour.plugin = [](unsigned frames) {
    return std::make_unique<bench::PluginContender>(QUILLMERE_BENCH_PLUGIN, QUILLMERE_BENCH_FLAVOUR, frames);
  };
  // Profiling a crowd in-process also counts the callbacks that waited.
  flavour.engineFactory = [] { return std::make_unique<bench::EngineContender>(QUILLMERE_BENCH_FLAVOUR); };
  flavour.zeroLatency.headShares = bench::measureHeadShares;
  flavour.zeroLatency.head = [](unsigned frames) { return std::make_unique<bench::HeadContender>(frames); };
  flavour.zeroLatency.whole = [](unsigned frames) {
    return std::make_unique<bench::PluginContender>(QUILLMERE_BENCH_PLUGIN, QUILLMERE_BENCH_FLAVOUR, frames, true);
  };
  return bench::runBenchmark(argc, argv, flavour);
}
