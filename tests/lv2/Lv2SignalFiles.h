// Stereo test signals as channel vectors, and their WAV files (libsndfile).
#pragma once

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using Channels = std::vector<std::vector<float>>;

inline std::vector<float> noiseChannel(std::size_t frames, std::uint32_t seed, float amplitude) {
  std::vector<float> samples(frames);
  std::uint32_t state = seed * 2654435761u + 1;
  for (float& sample : samples) {
    state = state * 1664525u + 1013904223u;
    sample = amplitude * static_cast<float>(static_cast<std::int32_t>(state)) / 2147483648.0f;
  }
  return samples;
}

// Noise falling by 60 dB over its length: a room's response.
inline std::vector<float> decayingChannel(std::size_t frames, std::uint32_t seed) {
  std::vector<float> samples = noiseChannel(frames, seed, 0.9f);
  const double decay = std::log(1000.0) / static_cast<double>(frames);
  for (std::size_t t = 0; t < frames; ++t) samples[t] *= static_cast<float>(std::exp(-decay * t));
  return samples;
}

inline bool writeChannels(const std::string& path, const Channels& channels, int rate = 48000) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = static_cast<int>(channels.size());
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return false;
  std::vector<float> interleaved;
  for (std::size_t t = 0; t < channels[0].size(); ++t)
    for (const auto& channel : channels) interleaved.push_back(channel[t]);
  sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(channels[0].size()));
  return sf_close(file) == 0;
}

inline Channels readChannels(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return {};
  std::vector<float> interleaved(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(file, interleaved.data(), info.frames);
  sf_close(file);
  Channels channels(static_cast<std::size_t>(info.channels));
  for (std::size_t t = 0; t < interleaved.size(); ++t) channels[t % channels.size()].push_back(interleaved[t]);
  return channels;
}
