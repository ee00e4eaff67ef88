#include "bench/RebuildTiming.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "bench/BenchSignals.h"
#include "bench/PluginContender.h"

namespace bench {
namespace {

constexpr unsigned kFrames = 512;
constexpr unsigned kClickPeriod = kFrames;  // one click per call: the spikes never meet
constexpr double kResponseSeconds = 60;
constexpr unsigned kSpikeFrames48k = 480;  // 10 ms
constexpr float kSpike = 5.0f;
constexpr float kSpikeThreshold = 0.1f;  // the wet path's 0.1 x the spike, about 0.5
constexpr double kPatienceSeconds = 10;
constexpr double kRateChangeTarget = 0.25;
constexpr double kLoadTarget = 1.0;
const float kRates[2] = {44100.0f, 48000.0f};

double monotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + 1e-6 * double(t.tv_usec); };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

StereoSignal spikeResponse() {
  StereoSignal response(2, std::vector<float>(std::size_t(kResponseSeconds * kSampleRate), 0.0f));
  for (std::vector<float>& channel : response) {
    channel[kSpikeFrames48k] = kSpike;
    channel.back() = 1e-6f;
  }
  return response;
}

// Feeds clicks paced at `rate` until an output spike stands `distance`
// frames (after the latency) from a click; answers the wall time at which
// that spike came out, less the latency, or a negative value after the
// patience ran out.
class ClickStream {
 public:
  ClickStream(PluginContender& plugin) : plugin(plugin) {}

  double untilSpikeAt(unsigned distance, float rate) {
    const long periodNs = long(1e9 * kFrames / rate);
    const int latency = std::max(0, plugin.latencyFrames());
    const double giveUp = monotonicSeconds() + kPatienceSeconds;
    float input[kFrames], left[kFrames], right[kFrames];
    const float* inputs[2] = {input, input};
    float* outputs[2] = {left, right};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    while (monotonicSeconds() < giveUp) {
      deadline.tv_nsec += periodNs;
      while (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_nsec -= 1000000000L;
        ++deadline.tv_sec;
      }
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
      std::fill(input, input + kFrames, 0.0f);
      if (position % kClickPeriod == 0) input[0] = 1.0f;
      plugin.process(inputs, outputs, kFrames);
      for (unsigned i = 0; i < kFrames; ++i) {
        const long long click = (long long)(position + i) - latency - distance;
        if (click < 0 || click % kClickPeriod != 0) continue;
        if (std::fabs(left[i]) > kSpikeThreshold && std::fabs(right[i]) > kSpikeThreshold) {
          position += kFrames;
          // The new response takes over the past, clicks before the change
          // included: what counts is when its first output comes out, less
          // the latency every response has.
          return monotonicSeconds() - double(latency) / rate;
        }
      }
      position += kFrames;
    }
    return -1;
  }

 private:
  PluginContender& plugin;
  std::uint64_t position = 0;
  timespec deadline{};
};

void measureInChild(const PluginFactory& factory, const std::string& folder, RebuildFigures& figures) {
  const std::string path = folder + "/rebuild-60s.wav";
  if (!writeFloatWav(path, spikeResponse())) {
    std::snprintf(figures.reason, sizeof figures.reason, "cannot write %s", path.c_str());
    return;
  }
  {
    std::unique_ptr<PluginContender> plugin = factory(kFrames);
    if (!plugin->load(path)) {
      std::snprintf(figures.reason, sizeof figures.reason, "%s", plugin->reason().c_str());
      return;
    }
    ClickStream stream(*plugin);
    if (stream.untilSpikeAt(kSpikeFrames48k, float(kSampleRate)) < 0) {
      std::snprintf(figures.reason, sizeof figures.reason, "the response was never heard");
      return;
    }
    for (unsigned change = 0; change < 10; ++change) {
      const float rate = kRates[change % 2];
      const unsigned distance = unsigned(std::lround(kSpikeFrames48k * rate / kSampleRate));
      const double requested = monotonicSeconds();
      plugin->changeSampleRate(rate);
      const double firstBlock = stream.untilSpikeAt(distance, rate);
      if (firstBlock < 0) {
        std::snprintf(figures.reason, sizeof figures.reason, "no block at %.0f Hz within %.0f s", rate,
                      kPatienceSeconds);
        return;
      }
      figures.rateChangeSeconds[figures.changes++] = firstBlock - requested;
    }
  }
  std::remove(path.c_str());

  // A 60 s file at 96 kHz, the host at 48 kHz.
  const std::string path96k = folder + "/rebuild-60s-96k.wav";
  StereoSignal response = makeDecayingNoise(2 * kResponseSeconds, 0x96u);
  if (!writeFloatWav(path96k, response, 2 * kSampleRate)) {
    std::snprintf(figures.reason, sizeof figures.reason, "cannot write %s", path96k.c_str());
    return;
  }
  response = StereoSignal();
  std::unique_ptr<PluginContender> plugin = factory(kFrames);
  const double cpuBefore = processCpuSeconds();
  const double before = monotonicSeconds();
  const bool loaded = plugin->load(path96k);
  figures.loadSeconds96k = monotonicSeconds() - before;
  figures.loadCpuSeconds96k = processCpuSeconds() - cpuBefore;
  std::remove(path96k.c_str());
  if (!loaded) {
    std::snprintf(figures.reason, sizeof figures.reason, "96 kHz file: %s", plugin->reason().c_str());
    return;
  }
  figures.ok = true;
}

}  // namespace

RebuildFigures measureRebuilds(const PluginFactory& factory, const std::string& folder) {
  void* memory = mmap(nullptr, sizeof(RebuildFigures), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  RebuildFigures figures;
  if (memory == MAP_FAILED) return figures;
  RebuildFigures* shared = new (memory) RebuildFigures();
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    measureInChild(factory, folder, *shared);
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0)
    figures = *shared;
  else
    std::snprintf(figures.reason, sizeof figures.reason, "the run crashed");
  munmap(memory, sizeof(RebuildFigures));
  return figures;
}

bool printRebuilds(std::FILE* out, const RebuildFigures& figures) {
  std::fprintf(out, "Rebuilds (through the plug-in, paced at the host's rate, 512-frame blocks)\n");
  if (figures.changes == 0 && !figures.ok) {
    std::fprintf(out, "  failed: %s\n\n", figures.reason);
    return false;
  }
  std::vector<double> times(figures.rateChangeSeconds, figures.rateChangeSeconds + figures.changes);
  std::sort(times.begin(), times.end());
  const double median = times.empty() ? 0 : times[times.size() / 2];
  const double worst = times.empty() ? 0 : times.back();
  std::fprintf(out, "  host-rate change, 60 s response (48 <-> 44.1 kHz): request to the first block of the new\n"
                    "  response, %u changes:", figures.changes);
  for (unsigned i = 0; i < figures.changes; ++i) std::fprintf(out, " %.0f", 1e3 * figures.rateChangeSeconds[i]);
  std::fprintf(out, " ms\n");
  if (!figures.ok) std::fprintf(out, "  then failed: %s\n", figures.reason);
  else
    std::fprintf(out, "  load of a 60 s 96 kHz file at a 48 kHz host: %.0f ms (process clock %.0f ms)\n",
                 1e3 * figures.loadSeconds96k, 1e3 * figures.loadCpuSeconds96k);
  const bool changeMet = figures.changes == 10 && worst < kRateChangeTarget;
  const bool loadMet = figures.ok && figures.loadSeconds96k < kLoadTarget;
  std::fprintf(out, "  rate change: median %.0f ms, worst %.0f ms (below %.0f ms): %s\n", 1e3 * median, 1e3 * worst,
               1e3 * kRateChangeTarget, changeMet ? "met" : "MISSED");
  std::fprintf(out, "  96 kHz load: %.0f ms (below %.0f ms): %s\n\n", 1e3 * figures.loadSeconds96k, 1e3 * kLoadTarget,
               loadMet ? "met" : "MISSED");
  return changeMet && loadMet;
}

}  // namespace bench
