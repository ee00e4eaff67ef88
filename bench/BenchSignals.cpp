#include "bench/BenchSignals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace bench {
namespace {

// xorshift32: fast, reproducible on every platform.
class NoiseSource {
 public:
  explicit NoiseSource(std::uint32_t seed) : state(seed ? seed : 0x9e3779b9u) {}
  float next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<float>(state) * (2.0f / 4294967296.0f) - 1.0f;
  }

 private:
  std::uint32_t state;
};

std::vector<float> whiteNoise(std::size_t frames, NoiseSource& source) {
  std::vector<float> out(frames);
  for (float& sample : out) sample = source.next();
  return out;
}

void putLe32(unsigned char* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

void putLe16(unsigned char* at, std::uint16_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}

}  // namespace

StereoSignal makeDecayingNoise(double seconds, std::uint32_t seed) {
  const std::size_t frames = static_cast<std::size_t>(seconds * kSampleRate);
  StereoSignal ir;
  NoiseSource source(seed);
  const double decayPerFrame = std::log(1000.0) / static_cast<double>(frames);
  for (int channel = 0; channel < 2; ++channel) {
    std::vector<float> samples = whiteNoise(frames, source);
    double energy = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
      samples[i] *= static_cast<float>(std::exp(-decayPerFrame * static_cast<double>(i)));
      energy += static_cast<double>(samples[i]) * samples[i];
    }
    const float scale = energy > 0.0 ? static_cast<float>(1.0 / std::sqrt(energy)) : 1.0f;
    for (float& sample : samples) sample *= scale;
    ir.push_back(std::move(samples));
  }
  return ir;
}

StereoSignal makeNoiseInput(std::size_t frames, std::uint32_t seed) {
  StereoSignal input;
  NoiseSource source(seed);
  for (int channel = 0; channel < 2; ++channel) {
    std::vector<float> samples = whiteNoise(frames, source);
    for (float& sample : samples) sample *= 0.35f;
    input.push_back(std::move(samples));
  }
  return input;
}

bool writeFloatWav(const std::string& path, const StereoSignal& signal, unsigned rate) {
  constexpr std::uint16_t kFormatIeeeFloat = 3;
  constexpr std::uint16_t kChannels = 2;
  constexpr std::uint16_t kBitsPerSample = 32;
  const std::size_t frames = signal.at(0).size();
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(frames * kChannels * 4);

  unsigned char header[44];
  std::memcpy(header, "RIFF", 4);
  putLe32(header + 4, 36 + dataBytes);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  putLe32(header + 16, 16);
  putLe16(header + 20, kFormatIeeeFloat);
  putLe16(header + 22, kChannels);
  putLe32(header + 24, rate);
  putLe32(header + 28, rate * kChannels * kBitsPerSample / 8);
  putLe16(header + 32, kChannels * kBitsPerSample / 8);
  putLe16(header + 34, kBitsPerSample);
  std::memcpy(header + 36, "data", 4);
  putLe32(header + 40, dataBytes);

  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool complete = std::fwrite(header, sizeof header, 1, file) == 1;
  std::vector<float> interleaved(2 * 65536);
  for (std::size_t start = 0; complete && start < frames; start += 65536) {
    const std::size_t count = std::min<std::size_t>(65536, frames - start);
    for (std::size_t i = 0; i < count; ++i) {
      interleaved[2 * i] = signal[0][start + i];
      interleaved[2 * i + 1] = signal[1][start + i];
    }
    complete = std::fwrite(interleaved.data(), sizeof(float), 2 * count, file) == 2 * count;
  }
  return std::fclose(file) == 0 && complete;
}

}  // namespace bench
