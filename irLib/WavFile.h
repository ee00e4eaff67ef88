// RIFF/WAVE reading into interleaved floats, 16-bit PCM writing, and the
// split of interleaved samples into channels.
//
// No shared state: each call works on its own file and WavData, so the
// functions may run on any thread (the engine calls them on its worker).
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace IRLib {

struct WavData {
  std::vector<float> samples;  // interleaved by frame
  std::int32_t channels = 1;
};

// Reads an uncompressed PCM (tag 1) or IEEE-float (tag 3) file with 8, 16,
// 24 or 32 bits per sample and at least one channel. Only regular files are
// opened. A data chunk that ends early is no error: the last sample the file
// cuts through keeps zero bytes for what is missing, and no sample is made
// for bytes the file does not hold. On false `out` is left unchanged.
bool readWav(const char* path, WavData& out);

// Writes the 44-byte header and the samples as 16-bit PCM, then closes `file`.
// Write errors are not examined; a null `file` writes nothing.
void writeWav(const WavData& data, std::FILE* file, float sampleRate);

// Clamps to -1..+1, scales by 32767 and cuts toward zero; NaN becomes 0.
std::vector<std::int16_t> toPcm16(const WavData& data);

// `channels` arrays of (samples / channels) frames; a trailing incomplete
// frame is dropped. A channel count of 0 or below gives no arrays.
std::vector<std::vector<float>> deinterleave(const WavData& data);

}  // namespace IRLib
