#include "bench/RestoreTiming.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "bench/BenchClock.h"
#include "bench/BenchSignals.h"
#include "bench/ChildRun.h"
#include "bench/PluginContender.h"

namespace bench {
namespace {

constexpr unsigned kFrames = 512;
constexpr unsigned kBlocksAfter = 50;
constexpr double kLongestCallTarget = 5.0;  // ms
constexpr double kFirstSeconds = 2;

// The paced audio thread: noise in, every call timed while `timing` holds.
class PacedAudio {
 public:
  explicit PacedAudio(PluginContender& plugin) : plugin(plugin), noise(makeDecayingNoise(1, 0x5eedu)) {
    periods.start();
  }

  void block(bool timed) {
    periods.waitForNext(kFrames, kSampleRate);
    const std::size_t at = position % (noise[0].size() - kFrames);
    const float* inputs[2] = {noise[0].data() + at, noise[1].data() + at};
    float* outputs[2] = {left, right};
    const double before = monotonicSeconds();
    plugin.process(inputs, outputs, kFrames);
    if (timed) calls.push_back(1e3 * (monotonicSeconds() - before));
    position += kFrames;
  }

  std::vector<double> calls;

 private:
  PluginContender& plugin;
  StereoSignal noise;
  std::size_t position = 0;
  float left[kFrames] = {};
  float right[kFrames] = {};
  PeriodClock periods;
};

bool measureCase(PluginContender& plugin, PacedAudio& audio, const std::string& path, RestoreFigures& figures,
                 unsigned index) {
  audio.calls.clear();
  std::atomic<bool> done{false};
  bool restored = false;
  double restoreSeconds = 0;
  std::thread restorer([&] {
    const double before = monotonicSeconds();
    restored = plugin.restore(path);
    restoreSeconds = monotonicSeconds() - before;
    done.store(true);
  });
  while (!done.load()) audio.block(true);
  for (unsigned n = 0; n < kBlocksAfter; ++n) audio.block(true);
  restorer.join();
  if (!restored) {
    std::snprintf(figures.reason, sizeof figures.reason, "%s", plugin.reason().c_str());
    return false;
  }
  std::vector<double> sorted = audio.calls;
  std::sort(sorted.begin(), sorted.end());
  figures.longestCallMs[index] = sorted.back();
  figures.medianCallMs[index] = sorted[sorted.size() / 2];
  figures.restoreSeconds[index] = restoreSeconds;
  figures.ok[index] = true;
  return true;
}

void measureInChild(const PluginFactory& factory, const std::string& folder, bool quick, RestoreFigures& figures) {
  const double lengths[RestoreFigures::kCases] = {10, 60, 300};
  const unsigned rates[RestoreFigures::kCases] = {kSampleRate, kSampleRate, 44100};
  const std::string first = folder + "/restore-first.wav";
  if (!writeFloatWav(first, makeDecayingNoise(kFirstSeconds, 0x11u))) {
    std::snprintf(figures.reason, sizeof figures.reason, "cannot write %s", first.c_str());
    return;
  }
  std::unique_ptr<PluginContender> plugin = factory(kFrames);
  if (!plugin->load(first)) {
    std::snprintf(figures.reason, sizeof figures.reason, "%s", plugin->reason().c_str());
    return;
  }
  PacedAudio audio(*plugin);
  for (unsigned n = 0; n < kBlocksAfter; ++n) audio.block(false);
  const unsigned cases = quick ? 2 : RestoreFigures::kCases;
  for (unsigned index = 0; index < cases; ++index) {
    const std::string path = folder + "/restore-" + std::to_string(index) + ".wav";
    const double fileSeconds = lengths[index] * rates[index] / kSampleRate;  // the generator's frames at the file's rate
    if (!writeFloatWav(path, makeDecayingNoise(fileSeconds, 0x20u + index), rates[index])) {
      std::snprintf(figures.reason, sizeof figures.reason, "cannot write %s", path.c_str());
      return;
    }
    figures.responseSeconds[index] = lengths[index];
    figures.fileRate[index] = rates[index];
    figures.cases = index + 1;
    const bool measured = measureCase(*plugin, audio, path, figures, index);
    std::remove(path.c_str());
    if (!measured) return;
  }
  std::remove(first.c_str());
}

}  // namespace

RestoreFigures measureRestores(const PluginFactory& factory, const std::string& folder, bool quick) {
  return runInChild<RestoreFigures>(
      [&](RestoreFigures& figures) { measureInChild(factory, folder, quick, figures); });
}

bool printRestores(std::FILE* out, const RestoreFigures& figures) {
  std::fprintf(out, "Restores while playing (through the plug-in, paced at 48 kHz, 512-frame blocks of 10.7 ms)\n");
  bool met = figures.cases > 0;
  for (unsigned i = 0; i < figures.cases; ++i) {
    if (!figures.ok[i]) {
      std::fprintf(out, "  %.0f s response: failed: %s\n", figures.responseSeconds[i], figures.reason);
      met = false;
      continue;
    }
    const bool under = figures.longestCallMs[i] < kLongestCallTarget;
    met = met && under;
    std::fprintf(out, "  %.0f s response (%u Hz file): restore %.0f ms; process calls meanwhile median %.2f ms, "
                      "longest %.2f ms (below %.0f ms): %s\n",
                 figures.responseSeconds[i], figures.fileRate[i], 1e3 * figures.restoreSeconds[i],
                 figures.medianCallMs[i], figures.longestCallMs[i], kLongestCallTarget, under ? "met" : "missed");
  }
  if (figures.cases == 0) std::fprintf(out, "  failed: %s\n", figures.reason);
  std::fprintf(out, "\n");
  return met;
}

}  // namespace bench
