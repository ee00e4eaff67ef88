// RIFF/WAVE reading into interleaved floats, 16-bit PCM writing, and the
// split of interleaved samples into channels.
//
// No shared state: each call works on its own file and WavData, so the
// functions may run on any thread (the engine calls them on its worker).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "irLib/CancellationToken.h"
#include "irLib/RetiredMemory.h"

namespace IRLib {

struct WavData {
  std::vector<float> samples;  // interleaved by frame
  std::int32_t channels = 1;
  // Frames per second as the file gives it; 0 when unknown.
  std::uint32_t sampleRate = 0;
};

// What a file's header promises, bounded by the file's size where the
// encoding allows, before any sample is read.
struct SoundHeader {
  std::uint32_t channels = 0;
  std::uint64_t frames = 0;
  std::uint32_t sampleRate = 0;
};

// Called once the header is read and before anything large is allocated:
// false, with a reason, refuses the file at the cost of its header.
using SoundHeaderCheck = std::function<bool(const SoundHeader& header, std::string& reason)>;

enum class WavReadStatus {
  Read,
  Refused,  // a WAV file this reader will not take; `reason` says why
  NotWave,  // not RIFF/WAVE, or an encoding other than integer PCM or float
};

struct WavReadResult {
  WavReadStatus status = WavReadStatus::Refused;
  std::string reason;
};

// Reads an uncompressed PCM (tag 1) or IEEE-float (tag 3) file, plain or
// WAVE_FORMAT_EXTENSIBLE with one of those two sub-formats: 8, 16, 24 or 32
// bits per integer sample, 32 or 64 per float sample, at least one channel.
// Only regular files are opened. A data chunk that ends early is no error:
// the last sample the file cuts through keeps zero bytes for what is missing,
// and no sample is made for bytes the file does not hold. Unless Read, `out`
// is left unchanged. The samples are read in pieces: a `cancel` (optional)
// cancelled between two refuses the file ("cancelled"); the samples read
// until then go to `retired` when given.
WavReadResult readWavFile(const char* path, WavData& out, const SoundHeaderCheck& check,
                          const CancellationToken* cancel = nullptr, RetiredMemory* retired = nullptr);
// The same without a header check; true when read.
bool readWav(const char* path, WavData& out);

// Writes the 44-byte header and the samples as 16-bit PCM, then closes `file`.
// Write errors are not examined; a null `file` writes nothing. The samples
// are written in pieces: false, the file cut short, once `cancel` (optional)
// is cancelled between two.
bool writeWav(const WavData& data, std::FILE* file, float sampleRate, const CancellationToken* cancel = nullptr);

// Clamps to -1..+1, scales by 32767 and cuts toward zero; NaN becomes 0.
std::vector<std::int16_t> toPcm16(const WavData& data);

// `channels` arrays of (samples / channels) frames; a trailing incomplete
// frame is dropped. A channel count of 0 or below gives no arrays, and so
// does a `cancel` cancelled between two pieces of the split (the arrays
// split until then go to `retired` when given).
std::vector<std::vector<float>> deinterleave(const WavData& data, const CancellationToken* cancel = nullptr,
                                             RetiredMemory* retired = nullptr);

}  // namespace IRLib
