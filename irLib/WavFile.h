// RIFF/WAVE reading into interleaved floats, 16-bit PCM writing, and the
// split of interleaved samples into channels.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace IRLib {

struct WavData {
  std::vector<float> samples;  // interleaved by frame
  std::int32_t channels = 1;
};

bool readWav(const char* path, WavData& out);
// Writes the 44-byte header and the samples as 16-bit PCM, then closes `file`.
void writeWav(const WavData& data, std::FILE* file, float sampleRate);
std::vector<std::int16_t> toPcm16(const WavData& data);
std::vector<std::vector<float>> deinterleave(const WavData& data);

}  // namespace IRLib
