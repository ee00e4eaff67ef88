#include "SoakSignals.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace soak {

namespace {

std::uint64_t mix(std::uint64_t value) {
  value += 0x9E3779B97F4A7C15ull;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
  return value ^ (value >> 31);
}

class ByteWriter {
 public:
  void text(const char* fourCharacters) { bytes.insert(bytes.end(), fourCharacters, fourCharacters + 4); }
  void u16(std::uint32_t value) {
    for (int i = 0; i < 2; ++i) bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
  }
  void u32(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
  }
  void save(const std::string& path) const {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  std::vector<unsigned char> bytes;
};

// RIFF header and format chunk; the data chunk follows.
ByteWriter waveHeader(std::uint32_t tag, std::uint32_t channels, std::uint32_t bits, std::uint32_t dataBytes) {
  ByteWriter out;
  out.text("RIFF");
  out.u32(36 + dataBytes);
  out.text("WAVE");
  out.text("fmt ");
  out.u32(16);
  out.u16(tag);
  out.u16(channels);
  out.u32(44100);
  out.u32(44100 * channels * bits / 8);
  out.u16(channels * bits / 8);
  out.u16(bits);
  out.text("data");
  out.u32(dataBytes);
  return out;
}

constexpr std::uint32_t kPcm = 1;
constexpr std::uint32_t kFloat = 3;
constexpr std::uint32_t kExtensible = 0xFFFE;

// Decaying noise, the shape of a room's response.
std::vector<float> decayingNoise(std::size_t frames, std::uint64_t seed, double decayFrames) {
  std::vector<float> samples(frames);
  for (std::size_t t = 0; t < frames; ++t) {
    const double noise = static_cast<double>(mix(seed * 1000003u + t) >> 11) / 9007199254740992.0 - 0.5;
    samples[t] = static_cast<float>(noise * std::exp(-static_cast<double>(t) / decayFrames));
  }
  return samples;
}

ImpulseFixture floatFile(const std::string& folder, const std::string& name, std::size_t frames,
                         std::uint64_t seed) {
  ImpulseFixture fixture{name, folder + "/" + name, true,
                         decayingNoise(frames, seed, static_cast<double>(frames) / 4.0 + 1.0),
                         decayingNoise(frames, seed + 1, static_cast<double>(frames) / 3.0 + 1.0)};
  ByteWriter out = waveHeader(kFloat, 2, 32, static_cast<std::uint32_t>(frames * 8));
  for (std::size_t t = 0; t < frames; ++t) {
    for (float sample : {fixture.left[t], fixture.right[t]}) {
      std::uint32_t bits;
      std::memcpy(&bits, &sample, sizeof(bits));
      out.u32(bits);
    }
  }
  out.save(fixture.path);
  return fixture;
}

// 16-bit PCM: the expected samples are the reader's conversion of what is
// stored, value times the single-precision 1/32767.
ImpulseFixture pcm16File(const std::string& folder, const std::string& name, std::size_t frames,
                         std::uint64_t seed) {
  const std::vector<float> shapeLeft = decayingNoise(frames, seed, static_cast<double>(frames) / 5.0);
  const std::vector<float> shapeRight = decayingNoise(frames, seed + 1, static_cast<double>(frames) / 5.0);
  ImpulseFixture fixture{name, folder + "/" + name, true, {}, {}};
  ByteWriter out = waveHeader(kPcm, 2, 16, static_cast<std::uint32_t>(frames * 4));
  const float scale = 1.0f / 32767.0f;
  for (std::size_t t = 0; t < frames; ++t) {
    const auto left = static_cast<std::int16_t>(std::lround(shapeLeft[t] * 32767.0f));
    const auto right = static_cast<std::int16_t>(std::lround(shapeRight[t] * 32767.0f));
    out.u16(static_cast<std::uint16_t>(left));
    out.u16(static_cast<std::uint16_t>(right));
    fixture.left.push_back(static_cast<float>(left) * scale);
    fixture.right.push_back(static_cast<float>(right) * scale);
  }
  out.save(fixture.path);
  return fixture;
}

ImpulseFixture badFixture(const std::string& folder, const std::string& name) {
  return ImpulseFixture{name, folder + "/" + name, false, {}, {}};
}

}  // namespace

float inputSample(std::uint64_t position, int channel) {
  const std::uint64_t bits = mix(position * 2 + static_cast<std::uint64_t>(channel));
  return static_cast<float>(bits >> 40) / 16777216.0f - 0.5f;
}

std::vector<ImpulseFixture> makeFixtures(const std::string& folder) {
  std::vector<ImpulseFixture> fixtures;
  fixtures.push_back(floatFile(folder, "hall-3000.wav", 3000, 1));
  fixtures.push_back(floatFile(folder, "room-4097.wav", 4097, 3));
  fixtures.push_back(pcm16File(folder, "plate-10000-pcm16.wav", 10000, 5));
  fixtures.push_back(floatFile(folder, "short-2.wav", 2, 7));

  fixtures.push_back(badFixture(folder, "missing.wav"));

  ImpulseFixture threeChannels = badFixture(folder, "three-channels.wav");
  ByteWriter threeChannelFile = waveHeader(kFloat, 3, 32, 4 * 300);
  for (int t = 0; t < 300; ++t) threeChannelFile.u32(0x3F000000u);  // 0.5
  threeChannelFile.save(threeChannels.path);
  fixtures.push_back(threeChannels);

  ImpulseFixture truncated = badFixture(folder, "truncated.wav");
  ByteWriter truncatedFile;
  truncatedFile.text("RIFF");
  truncatedFile.u32(1000);
  truncatedFile.text("WAV");
  truncatedFile.bytes.pop_back();
  truncatedFile.save(truncated.path);
  fixtures.push_back(truncated);

  // Too short for the sub-format an extensible header must carry.
  ImpulseFixture extensible = badFixture(folder, "extensible.wav");
  ByteWriter extensibleFile = waveHeader(kExtensible, 2, 16, 400);
  for (int t = 0; t < 100; ++t) extensibleFile.u32(0x10001000u);
  extensibleFile.save(extensible.path);
  fixtures.push_back(extensible);

  ImpulseFixture poisoned = badFixture(folder, "nan-samples.wav");
  ByteWriter poisonedFile = waveHeader(kFloat, 2, 32, 8 * 64);
  for (int t = 0; t < 64; ++t) {
    float sample = t == 17 ? std::numeric_limits<float>::quiet_NaN()
                 : t == 18 ? std::numeric_limits<float>::infinity()
                           : 0.01f;
    std::uint32_t bits;
    std::memcpy(&bits, &sample, sizeof(bits));
    poisonedFile.u32(bits);
    poisonedFile.u32(bits);
  }
  poisonedFile.save(poisoned.path);
  fixtures.push_back(poisoned);

  ImpulseFixture directory = badFixture(folder, "directory.wav");
  mkdir(directory.path.c_str(), 0700);
  fixtures.push_back(directory);

  ImpulseFixture fifo = badFixture(folder, "fifo.wav");
  mkfifo(fifo.path.c_str(), 0600);
  fixtures.push_back(fifo);
  return fixtures;
}

}  // namespace soak
