// Shared pieces of the engine tests: signals, real WAV files written with
// libsndfile, a temporary folder, a trace recorder, and a driver that feeds
// a convolver thread with a chosen sequence of host block sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "irLib/ConvolverThread.h"

namespace enginetest {

struct StereoSignal {
  std::vector<float> left;
  std::vector<float> right;
  std::size_t frames() const { return left.size(); }
};

std::vector<float> whiteNoise(std::size_t frames, std::uint32_t seed, float amplitude = 0.5f);
// Noise under an exponential decay to about -60 dB at the last sample.
std::vector<float> decayingNoise(std::size_t frames, std::uint32_t seed);

using TempFolder = testsupport::ScratchFolder;

// 32-bit float WAV files; `channels` samples per frame, interleaved from the vectors.
void writeFloatWav(const std::string& path, const std::vector<std::vector<float>>& channels, int sampleRate = 48000);
void writeStereoWav(const std::string& path, const StereoSignal& signal, int sampleRate = 48000);

// Collects trace lines (without line feed) while it lives.
class TraceRecorder {
 public:
  TraceRecorder();
  ~TraceRecorder();
  std::vector<std::string> lines() const;
  // Lines whose message part (after "scope@line: ") starts with `prefix`, as "scope: message".
  std::vector<std::string> matching(const std::string& prefix) const;
  bool contains(const std::string& scope, const std::string& message) const;

 private:
  static void record(const char* line, std::size_t length, void* context);
  mutable std::mutex lock;
  std::vector<std::string> recorded;
};

// "scope@123: message" -> "scope: message".
std::string withoutLineNumber(const std::string& line);

// Next host block size for call number `call`.
using BlockPlan = std::function<std::uint32_t(std::size_t call)>;
BlockPlan fixedBlocks(std::uint32_t frames);
BlockPlan randomBlocks(std::uint32_t seed, std::uint32_t maxFrames);

// Sends `input` through process() in the planned blocks; returns the output
// stream. A call that the engine cannot convolve (no response) gets the dry
// path alone, as the effect does; only a call refused by that too leaves its
// block of output at the input (what the effect copies in that case).
StereoSignal runThrough(IRLib::CConvolverThread& engine, const StereoSignal& input, const BlockPlan& plan);

}  // namespace enginetest
