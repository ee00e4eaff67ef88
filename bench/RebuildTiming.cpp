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

#include "bench/BenchClock.h"
#include "bench/BenchSignals.h"
#include "bench/ChildRun.h"
#include "bench/PluginContender.h"
#include "irLib/ParameterTable.h"
#include "irLib/ShapingControls.h"

namespace bench {
namespace {

constexpr unsigned kFrames = 512;
constexpr unsigned kClickPeriod = kFrames;  // one click per call: the spikes never meet
constexpr double kResponseSeconds[kRebuildLengths] = {10, 60};
constexpr double kLoadSeconds = 60;
constexpr unsigned kSpikeFrames48k = 480;  // 10 ms
constexpr float kSpike = 5.0f;
constexpr float kSpikeThreshold = 0.1f;  // the wet path's 0.1 x the spike, about 0.5
constexpr double kPatienceSeconds = 10;
constexpr double kRebuildTarget = 0.25;
constexpr double kLoadTarget = 1.0;
const float kRates[2] = {44100.0f, 48000.0f};
const double kStretches[2] = {1.1, 0.9};
// Played in real time before each change: longer than the rebuild interval,
// so that each reshape is a first move, which no interval holds back, and
// the engine is done with the blocks of the flat-out history before the
// first change, as a host plays before it changes anything.
constexpr double kSettleSeconds = 0.3;

StereoSignal spikeResponse(double seconds) {
  StereoSignal response(2, std::vector<float>(std::size_t(seconds * kSampleRate), 0.0f));
  for (std::vector<float>& channel : response) {
    channel[kSpikeFrames48k] = kSpike;
    channel.back() = 1e-6f;
  }
  return response;
}

// Feeds clicks, one at the start of every call, paced at the host's rate
// (or flat out).
class ClickStream {
 public:
  ClickStream(PluginContender& plugin) : plugin(plugin) {}

  // Until an output spike stands `distance` frames (after the latency) from
  // a click; answers the wall time at which that spike came out, less the
  // latency, or a negative value after the patience ran out.
  double untilSpikeAt(unsigned distance, float rate) {
    const int latency = std::max(0, plugin.latencyFrames());
    const double giveUp = monotonicSeconds() + kPatienceSeconds;
    startPacing();
    while (monotonicSeconds() < giveUp) {
      waitForNextCall(rate);
      processOne();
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

  // `seconds` of clicks, paced at `rate` or (rate 0) flat out.
  void play(double seconds, float rate) {
    const auto calls = std::uint64_t(seconds * (rate > 0 ? rate : kSampleRate) / kFrames);
    startPacing();
    for (std::uint64_t call = 0; call < calls; ++call) {
      if (rate > 0) waitForNextCall(rate);
      processOne();
      position += kFrames;
    }
  }

 private:
  void startPacing() { periods.start(); }
  void waitForNextCall(float rate) { periods.waitForNext(kFrames, rate); }
  void processOne() {
    std::fill(input, input + kFrames, 0.0f);
    if (position % kClickPeriod == 0) input[0] = 1.0f;
    const float* inputs[2] = {input, input};
    float* outputs[2] = {left, right};
    plugin.process(inputs, outputs, kFrames);
  }

  PluginContender& plugin;
  std::uint64_t position = 0;
  PeriodClock periods;
  float input[kFrames] = {};
  float left[kFrames] = {};
  float right[kFrames] = {};
};

bool fail(RebuildFigures& figures, const char* what, double seconds) {
  std::snprintf(figures.reason, sizeof figures.reason, "%.0f s response: %s", seconds, what);
  return false;
}

// The rate changes, then the reshapes, of one response length.
bool measureLength(const PluginFactory& factory, const std::string& folder, unsigned length, RebuildFigures& figures) {
  const double seconds = kResponseSeconds[length];
  const std::string path = folder + "/rebuild-" + std::to_string(int(seconds)) + "s.wav";
  if (!writeFloatWav(path, spikeResponse(seconds))) return fail(figures, "cannot write the file", seconds);
  std::unique_ptr<PluginContender> plugin = factory(kFrames);
  const bool loaded = plugin->load(path);
  std::remove(path.c_str());
  if (!loaded) return fail(figures, plugin->reason().c_str(), seconds);
  ClickStream stream(*plugin);
  if (stream.untilSpikeAt(kSpikeFrames48k, float(kSampleRate)) < 0)
    return fail(figures, "the response was never heard", seconds);
  stream.play(seconds, 0);
  stream.play(kSettleSeconds, float(kSampleRate));
  float rate = float(kSampleRate);
  for (unsigned change = 0; change < kRebuildChanges; ++change) {
    rate = kRates[change % 2];
    const unsigned distance = unsigned(std::lround(kSpikeFrames48k * rate / kSampleRate));
    const double requested = monotonicSeconds();
    plugin->changeSampleRate(rate);
    const double firstBlock = stream.untilSpikeAt(distance, rate);
    if (firstBlock < 0) return fail(figures, "a rate change was never heard", seconds);
    RebuildSeries& series = figures.rateChanges[length];
    series.seconds[series.count++] = firstBlock - requested;
  }
  for (unsigned change = 0; change < kRebuildChanges; ++change) {
    const double stretch = kStretches[change % 2];
    const unsigned distance = unsigned(std::lround(kSpikeFrames48k * stretch * rate / kSampleRate));
    stream.play(kSettleSeconds, rate);
    const double requested = monotonicSeconds();
    plugin->setParameter(IRLib::kStretch, float(IRLib::stretchValue(stretch)));
    const double firstBlock = stream.untilSpikeAt(distance, rate);
    if (firstBlock < 0) return fail(figures, "a reshape was never heard", seconds);
    RebuildSeries& series = figures.reshapes[length];
    series.seconds[series.count++] = firstBlock - requested;
  }
  return true;
}

void measureInChild(const PluginFactory& factory, const std::string& folder, RebuildFigures& figures) {
  for (unsigned length = 0; length < kRebuildLengths; ++length)
    if (!measureLength(factory, folder, length, figures)) return;

  // A 60 s file at 96 kHz, the host at 48 kHz.
  const std::string path96k = folder + "/rebuild-60s-96k.wav";
  StereoSignal response = makeDecayingNoise(2 * kLoadSeconds, 0x96u);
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

// One row: the times, then median and worst against the target; true when met.
bool printSeries(std::FILE* out, const char* what, double seconds, const RebuildSeries& series) {
  std::fprintf(out, "  %s, %.0f s response, %u changes:", what, seconds, series.count);
  for (unsigned i = 0; i < series.count; ++i) std::fprintf(out, " %.0f", 1e3 * series.seconds[i]);
  std::vector<double> times(series.seconds, series.seconds + series.count);
  std::sort(times.begin(), times.end());
  const double median = times.empty() ? 0 : times[times.size() / 2];
  const double worst = times.empty() ? 0 : times.back();
  const bool met = series.count == kRebuildChanges && worst < kRebuildTarget;
  std::fprintf(out, " ms\n    median %.0f ms, worst %.0f ms (below %.0f ms): %s\n", 1e3 * median, 1e3 * worst,
               1e3 * kRebuildTarget, met ? "met" : "MISSED");
  return met;
}

}  // namespace

RebuildFigures measureRebuilds(const PluginFactory& factory, const std::string& folder) {
  return runInChild<RebuildFigures>([&](RebuildFigures& figures) { measureInChild(factory, folder, figures); });
}

bool printRebuilds(std::FILE* out, const RebuildFigures& figures) {
  std::fprintf(out, "Rebuilds (through the plug-in, paced at the host's rate, 512-frame blocks, the history full):\n"
                    "  request to the first block of the new response\n");
  bool met = true;
  for (unsigned length = 0; length < kRebuildLengths; ++length)
    met = printSeries(out, "host-rate change 48 <-> 44.1 kHz", kResponseSeconds[length],
                      figures.rateChanges[length]) && met;
  for (unsigned length = 0; length < kRebuildLengths; ++length)
    met = printSeries(out, "reshaping, Stretch 110 <-> 90 %", kResponseSeconds[length], figures.reshapes[length]) &&
          met;
  if (!figures.ok) {
    std::fprintf(out, "  failed: %s\n\n", figures.reason);
    return false;
  }
  const bool loadMet = figures.loadSeconds96k < kLoadTarget;
  std::fprintf(out, "  load of a 60 s 96 kHz file at a 48 kHz host: %.0f ms (process clock %.0f ms)\n",
               1e3 * figures.loadSeconds96k, 1e3 * figures.loadCpuSeconds96k);
  std::fprintf(out, "  96 kHz load: %.0f ms (below %.0f ms): %s\n\n", 1e3 * figures.loadSeconds96k, 1e3 * kLoadTarget,
               loadMet ? "met" : "MISSED");
  return met && loadMet;
}

}  // namespace bench
