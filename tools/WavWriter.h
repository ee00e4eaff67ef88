// WAV files as sox, libsndfile and sound editors read them without a
// warning: 16-bit PCM with the plain 16-byte format chunk, 24-bit PCM and
// every file of more than two channels with the extensible one, 32-bit float
// with the 18-byte format chunk and a fact chunk. Integer output is dithered
// with triangular noise of two least significant bits peak to peak.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/AudioFile.h"

namespace quillmere {

enum class SampleFormat { Pcm16, Pcm24, Float32 };

// "16", "24" or "32f"; false for anything else.
bool parseSampleFormat(const std::string& text, SampleFormat& format);
const char* sampleFormatName(SampleFormat format);

// 16, 24 or 32.
int sampleBits(SampleFormat format);

// Writes all of `data`; the dither comes from `ditherSeed`, so one render
// always gives the same bytes. `clippedSamples` gets the number of samples
// beyond the integer range (always 0 for float).
bool writeWav(const std::string& path, const AudioData& data, SampleFormat format, std::string& error,
              std::size_t& clippedSamples, std::uint32_t ditherSeed = 1);

}  // namespace quillmere
