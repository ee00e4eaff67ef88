// quillmere-shaping-bench: what the shaping controls cost. The response
// rebuild (cut, fades and reverse; stretch through libsoxr) of 10 s and 60 s
// stereo responses at 48 kHz, and the wet path's processors (pre-delay, both
// cuts, width, a level) per second of stereo audio, steady and with every
// control moving at every 512-frame block; and, through the CPU flavour's
// plug-in, the time from a reshaping or a host-rate change until the first
// block of the new response (bench/RebuildTiming.h).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include <cstdlib>
#include <memory>

#include "bench/PluginContender.h"
#include "bench/RebuildTiming.h"
#include "irLib/LevelRamp.h"
#include "irLib/PreDelayLine.h"
#include "irLib/ResponseShape.h"
#include "irLib/StereoWidth.h"
#include "irLib/WetFilter.h"

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kBlock = 512;
constexpr double kAudioSeconds = 60.0;

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<std::vector<float>> decayingNoise(double seconds) {
  std::mt19937 random(7);
  std::normal_distribution<float> gauss(0.0f, 0.3f);
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  std::vector<std::vector<float>> channels(2, std::vector<float>(frames));
  for (auto& channel : channels)
    for (std::size_t n = 0; n < frames; ++n)
      channel[n] = gauss(random) * std::exp(-6.9f * static_cast<float>(n) / static_cast<float>(frames));
  return channels;
}

void rebuildRow(const char* name, double seconds, const IRLib::ResponseShape& shape) {
  const auto response = decayingNoise(seconds);
  std::vector<std::vector<float>> shaped;
  const auto start = std::chrono::steady_clock::now();
  const bool done = IRLib::shapeResponse(response, kRate, shape, shaped);
  std::printf("  %-28s %5.0f s   %8.1f ms%s\n", name, seconds, 1000.0 * secondsSince(start), done ? "" : " (failed)");
}

double wetPathSeconds(bool moving) {
  IRLib::PreDelayLine preDelay;
  IRLib::WetFilter filter;
  IRLib::StereoWidth width;
  IRLib::LevelRamp level(0.8f);
  preDelay.setDelay(0.02);
  filter.setLowCut(120.0);
  filter.setHighCut(8000.0);
  width.setWidth(1.3);
  preDelay.prepare(2, kRate);
  filter.prepare(2, kRate);
  width.prepare(kRate);
  level.prepare(kRate);
  std::vector<float> left(kBlock), right(kBlock);
  std::mt19937 random(9);
  std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
  const auto blocks = static_cast<std::size_t>(kAudioSeconds * kRate / kBlock);
  double busy = 0.0;
  for (std::size_t b = 0; b < blocks; ++b) {
    for (std::size_t i = 0; i < kBlock; ++i) left[i] = uniform(random), right[i] = uniform(random);
    if (moving) {
      const double phase = static_cast<double>(b) / 50.0;
      preDelay.setDelay(0.02 + 0.01 * std::sin(phase));
      filter.setLowCut(200.0 + 150.0 * std::sin(phase));
      filter.setHighCut(6000.0 + 3000.0 * std::sin(phase));
      width.setWidth(1.0 + 0.5 * std::sin(phase));
      level.setGain(static_cast<float>(0.6 + 0.3 * std::sin(phase)));
    }
    float* channels[] = {left.data(), right.data()};
    const auto start = std::chrono::steady_clock::now();
    preDelay.process(channels, kBlock);
    filter.process(channels, kBlock);
    width.process(left.data(), right.data(), kBlock);
    level.process(channels, 2, kBlock);
    busy += secondsSince(start);
  }
  return busy;
}

}  // namespace

int main() {
  std::printf("Response rebuild (stereo, 48 kHz, a thread per channel)\n");
  for (double seconds : {10.0, 60.0}) {
    IRLib::ResponseShape trims;
    trims.start = 0.05;
    trims.length = seconds - 1.0;
    trims.fadeIn = 0.01;
    trims.fadeOut = 0.5;
    trims.reverse = true;
    rebuildRow("cut, fades, reverse", seconds, trims);
    IRLib::ResponseShape longer = trims;
    longer.stretch = 1.1;
    rebuildRow("the same, stretched 110 %", seconds, longer);
    IRLib::ResponseShape shorter = trims;
    shorter.stretch = 0.73;
    rebuildRow("the same, stretched 73 %", seconds, shorter);
  }
  std::printf("Wet path (pre-delay, two cuts, width, level; stereo, 48 kHz, %zu-frame blocks)\n", kBlock);
  for (bool moving : {false, true}) {
    const double busy = wetPathSeconds(moving);
    std::printf("  %-28s %6.3f %% of one core\n", moving ? "every control moving" : "steady",
                100.0 * busy / kAudioSeconds);
  }
  const char* folder = std::getenv("TMPDIR");
  const bench::PluginFactory plugin = [](unsigned frames) {
    return std::make_unique<bench::PluginContender>(QUILLMERE_BENCH_PLUGIN, "host", frames);
  };
  return bench::printRebuilds(stdout, bench::measureRebuilds(plugin, folder ? folder : "/tmp")) ? 0 : 1;
}
