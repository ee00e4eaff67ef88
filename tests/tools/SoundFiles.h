// Test signals written and read with libsndfile, independent of the tools.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

struct Sound {
  int channels = 0;
  int sampleRate = 0;
  int format = 0;
  std::vector<float> interleaved;
  std::size_t frames() const { return channels ? interleaved.size() / channels : 0; }
};

inline bool writeSound(const std::string& path, const Sound& sound, int format) {
  SF_INFO info{};
  info.channels = sound.channels;
  info.samplerate = sound.sampleRate;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return false;
  const sf_count_t frames = static_cast<sf_count_t>(sound.frames());
  const bool ok = sf_writef_float(file, sound.interleaved.data(), frames) == frames;
  return sf_close(file) == 0 && ok;
}

inline Sound readSound(const std::string& path) {
  Sound sound;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return sound;
  sound.channels = info.channels;
  sound.sampleRate = info.samplerate;
  sound.format = info.format;
  sound.interleaved.resize(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(file, sound.interleaved.data(), info.frames);
  sf_close(file);
  return sound;
}

// Full-scale noise with different content per channel, from a fixed seed.
inline Sound noise(int channels, int sampleRate, std::size_t frames) {
  Sound sound;
  sound.channels = channels;
  sound.sampleRate = sampleRate;
  sound.interleaved.resize(frames * channels);
  std::uint32_t state = 12345;
  for (float& sample : sound.interleaved) {
    state = state * 1664525u + 1013904223u;
    sample = static_cast<float>(static_cast<std::int32_t>(state)) / 2147483648.0f;
  }
  return sound;
}

// Two channels, silent but for a click of `amplitude` on the first frame.
inline Sound stereoClick(int sampleRate, std::size_t frames, float amplitude) {
  Sound sound;
  sound.channels = 2;
  sound.sampleRate = sampleRate;
  sound.interleaved.assign(2 * frames, 0.0f);
  sound.interleaved[0] = sound.interleaved[1] = amplitude;
  return sound;
}

// What Quillmere plays without a response at unity levels: `sound`'s
// samples `frames` frames later, silence before, as long as `sound`.
inline std::vector<float> delayedBy(const Sound& sound, std::size_t frames) {
  std::vector<float> delayed(sound.interleaved.size(), 0.0f);
  const std::size_t shift = frames * static_cast<std::size_t>(sound.channels);
  for (std::size_t i = shift; i < delayed.size(); ++i) delayed[i] = sound.interleaved[i - shift];
  return delayed;
}

// Quillmere's latency in the default mode, as it tells the host.
constexpr std::size_t kQuillmereLatency = 8192;
