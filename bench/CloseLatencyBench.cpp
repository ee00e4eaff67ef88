// quillmere-close-bench: how long the host's effClose waits when it closes
// the plug-in during a long load. A 290 s stereo 96 kHz response (24-bit
// WAV) loads for a 48 kHz host, in both latency modes; the engine is
// destroyed (what effClose does) at random points of the load, and the time
// its destructor takes is recorded. Prints the whole load's time, then the
// median and the worst wait per mode; first the same for an engine that
// loads nothing (the floor: waking and joining its threads).
//
// Usage: quillmere-close-bench [closes per mode, default 20] [each]
// ("each" also prints every close: its point as a fraction of the load, its wait).
#include <sndfile.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "irLib/ConvolverThread.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFileRate = 96000;
constexpr float kHostRate = 48000.0f;
constexpr double kSeconds = 290.0;
constexpr sf_count_t kWriteFrames = 1 << 16;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool writeResponse(const std::string& path) {
  SF_INFO info{};
  info.samplerate = kFileRate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return false;
  const auto frames = static_cast<sf_count_t>(kSeconds * kFileRate);
  std::vector<float> piece(static_cast<std::size_t>(kWriteFrames) * 2);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  for (sf_count_t first = 0; first < frames; first += kWriteFrames) {
    const sf_count_t n = std::min(kWriteFrames, frames - first);
    for (sf_count_t t = 0; t < n; ++t) {
      const float envelope = 0.5f * std::exp(-static_cast<float>(first + t) / (kFileRate * 60.0f));
      piece[2 * t] = envelope * noise(random);
      piece[2 * t + 1] = envelope * noise(random);
    }
    if (sf_writef_float(file, piece.data(), n) != n) {
      sf_close(file);
      return false;
    }
  }
  sf_close(file);
  return true;
}

std::unique_ptr<IRLib::CConvolverThread> startedEngine() {
  auto engine = std::make_unique<IRLib::CConvolverThread>();
  if (!engine->start()) return nullptr;
  engine->setHostSampleRate(kHostRate);
  return engine;
}

// The whole load's time, undisturbed, with the file in the page cache.
double fullLoadMilliseconds(const std::string& path, IRLib::LatencyMode latency) {
  auto engine = startedEngine();
  if (!engine) return -1.0;
  const Clock::time_point start = Clock::now();
  if (!engine->requestLoad(path, 0, latency)) return -1.0;
  return millisecondsSince(start);
}

struct Close {
  double waitedMs = -1.0;
  bool duringTheLoad = false;  // the load was refused: cancelled
};

// The destructor's time, `delay` into a load.
Close closeAfter(const std::string& path, IRLib::LatencyMode latency, std::chrono::microseconds delay) {
  auto engine = startedEngine();
  if (!engine) return Close{};
  IRLib::CConvolverThread* loading = engine.get();
  auto load = std::async(std::launch::async, [loading, &path, latency] { return loading->requestLoad(path, 0, latency); });
  std::this_thread::sleep_for(delay);
  const Clock::time_point start = Clock::now();
  engine.reset();
  const double waited = millisecondsSince(start);
  return Close{waited, !load.get()};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

}  // namespace

int main(int argc, char** argv) {
  const int closes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const bool each = argc > 2 && std::string(argv[2]) == "each";
  char folder[] = "/tmp/quillmere-close-bench-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 1;
  const std::string path = std::string(folder) + "/long.wav";
  // The engine's diagnostic copy goes beside the file, not into the user's cache.
  ::setenv("XDG_CACHE_HOME", folder, 1);
  if (!writeResponse(path)) {
    std::fprintf(stderr, "could not write %s\n", path.c_str());
    return 1;
  }
  std::printf("close during a load: %.0f s stereo %d Hz 24-bit WAV, host %.0f Hz, %d closes per mode\n", kSeconds,
              kFileRate, static_cast<double>(kHostRate), closes);
  std::printf("%-14s %10s %16s %10s %10s\n", "latency", "load ms", "during the load", "median ms", "worst ms");
  std::vector<double> idle;
  for (int i = 0; i < closes; ++i) {
    auto engine = startedEngine();
    if (!engine) return 1;
    const Clock::time_point start = Clock::now();
    engine.reset();
    idle.push_back(millisecondsSince(start));
  }
  std::printf("%-14s %10s %16s %10.1f %10.1f\n", "no load", "-", "-", median(idle),
              *std::max_element(idle.begin(), idle.end()));
  std::mt19937 random(11);
  const struct {
    const char* name;
    IRLib::LatencyMode mode;
  } modes[] = {{"engineBlocks", IRLib::LatencyMode::engineBlocks}, {"zero", IRLib::LatencyMode::zero}};
  for (const auto& mode : modes) {
    fullLoadMilliseconds(path, mode.mode);
    const double loadMs = fullLoadMilliseconds(path, mode.mode);
    if (loadMs < 0.0) {
      std::fprintf(stderr, "the load failed\n");
      return 1;
    }
    std::uniform_real_distribution<double> point(0.0, loadMs * 1000.0);
    std::vector<double> waits;
    int during = 0;
    for (int i = 0; i < closes; ++i) {
      const auto delay = std::chrono::microseconds(static_cast<long long>(point(random)));
      const Close close = closeAfter(path, mode.mode, delay);
      waits.push_back(close.waitedMs);
      if (each) std::printf("  at %.2f of the load: %.1f ms\n", static_cast<double>(delay.count()) / (loadMs * 1000.0), close.waitedMs);
      during += close.duringTheLoad ? 1 : 0;
    }
    std::printf("%-14s %10.0f %9d of %-3d %10.1f %10.1f\n", mode.name, loadMs, during, closes, median(waits),
                *std::max_element(waits.begin(), waits.end()));
    std::fflush(stdout);
  }
  std::remove(path.c_str());
  std::remove((std::string(folder) + "/quillmere/irOut.wav").c_str());
  ::rmdir((std::string(folder) + "/quillmere").c_str());
  ::rmdir(folder);
  return 0;
}
