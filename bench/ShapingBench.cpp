// quillmere-shaping-bench: what the shaping controls cost. The response
// rebuild (cut, fades and reverse; stretch through libsoxr) of 10 s and 60 s
// stereo responses at 48 kHz, and the wet path's processors (pre-delay, both
// cuts, width, a level) per second of stereo audio, steady and with every
// control moving at every 512-frame block; and, through the engine, the time
// from a response control's change until the rebuilt response plays.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

#include "irLib/ConvolverThread.h"
#include "irLib/LevelRamp.h"
#include "irLib/ParameterTable.h"
#include "irLib/ShapingControls.h"
#include "irLib/WavFile.h"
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

// A stereo response of `seconds` written where the engine can load it.
std::string writeResponse(double seconds) {
  const auto channels = decayingNoise(seconds);
  IRLib::WavData data;
  data.channels = 2;
  data.sampleRate = kRate;
  for (std::size_t n = 0; n < channels[0].size(); ++n) {
    data.samples.push_back(channels[0][n]);
    data.samples.push_back(channels[1][n]);
  }
  const char* folder = std::getenv("TMPDIR");
  const std::string path = std::string(folder ? folder : "/tmp") + "/quillmere-shaping-bench-" +
                           std::to_string(getpid()) + "-" + std::to_string(static_cast<int>(seconds)) + ".wav";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  IRLib::writeWav(data, file, static_cast<float>(kRate));  // closes the file
  return path;
}

// From the post until the engine plays the response built for it (the
// rebuild, the convolvers' preparation and the swap), in milliseconds.
double heardAfter(IRLib::CConvolverThread& engine, IRLib::ParameterIndex index, float value) {
  const auto start = std::chrono::steady_clock::now();
  engine.postParameter(index, value);
  while (!engine.shapingSettled()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  return 1000.0 * secondsSince(start);
}

void engineRows(double seconds) {
  const std::string path = writeResponse(seconds);
  IRLib::CConvolverThread engine;
  if (!engine.start()) return;
  engine.setHostSampleRate(kRate);
  if (!engine.requestLoad(path, 0)) {
    std::printf("  %5.0f s: not loaded: %s\n", seconds, engine.lastLoadReason().c_str());
    std::remove(path.c_str());
    return;
  }
  while (!engine.shapingSettled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Each change after the rebuild interval, as a single knob move would come.
  const auto pause = [] { std::this_thread::sleep_for(IRLib::kRebuildInterval); };
  pause();
  const double start = heardAfter(engine, IRLib::kStart, static_cast<float>(IRLib::responseTimeValue(0.05, seconds)));
  pause();
  const double fade = heardAfter(engine, IRLib::kFadeOut, static_cast<float>(IRLib::responseTimeValue(0.5, seconds)));
  pause();
  const double stretch = heardAfter(engine, IRLib::kStretch, static_cast<float>(IRLib::stretchValue(1.1)));
  std::printf("  %5.0f s   Start %7.1f ms   Fade out %7.1f ms   Stretch 110 %% %7.1f ms\n", seconds, start, fade,
              stretch);
  std::remove(path.c_str());
}

}  // namespace

int main() {
  std::printf("Response rebuild (stereo, 48 kHz, one thread)\n");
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
  std::printf("Heard after a change (engine, host flavour: rebuild, preparation, swap)\n");
  for (double seconds : {10.0, 60.0}) engineRows(seconds);
  return 0;
}
