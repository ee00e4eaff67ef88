// IRLib::HeadConvolver: the first samples of an impulse response (up to
// headLength), convolved without delay inside the audio callback, so that
// the engine only has to deliver the rest, which its own latency covers.
//
// The first headPartitionLength samples run in direct form; the rest of the
// head runs in segments of uniform partitions through FFTW (HeadSegment),
// short partitions first and longer ones further in, each segment starting
// one of its partitions in, so that none adds delay.
//
// Thread contract: prepare() allocates and plans, on a non-audio thread;
// process() and reset() run on the audio thread and never allocate, lock,
// trace or wait. The owner never calls prepare() while process() may run on
// the same instance: it prepares a new instance and swaps it in under its own
// lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "irLib/CancellationToken.h"
#include "irLib/EngineConstants.h"
#include "irLib/MixLevels.h"

namespace IRLib {

// Samples of the impulse response that the head covers: the engine's latency.
constexpr std::size_t headLength = kInitialDelay;
constexpr std::size_t headPartitionLength = 64;

// One convolution path: input channel `input` convolved with `response`
// (at most headLength samples) adds into output channel `output`.
struct HeadPath {
  std::size_t input = 0;
  std::size_t output = 0;
  std::vector<float> response;
};

class HeadSegment;

class HeadConvolver {
 public:
  HeadConvolver();
  ~HeadConvolver();
  HeadConvolver(const HeadConvolver&) = delete;
  HeadConvolver& operator=(const HeadConvolver&) = delete;

  // False for more than two channels, when a path names a channel beyond them, a response is longer
  // than headLength, or memory or a transform plan could not be had; false too once `cancel`
  // (optional) is cancelled between two segments.
  bool prepare(const std::vector<HeadPath>& paths, std::size_t channels, const CancellationToken* cancel = nullptr);
  std::size_t channelCount() const { return channels; }

  // outputs[o][n] = output x (dry x in'[o][n] + wet x scale x sum of the
  // paths into o of (response * in')[n]), where in' = input x inputs.
  // Inputs and outputs may be the same buffers.
  void process(const float* const* inputs, float* const* outputs, std::uint32_t frames, const MixLevels& levels,
               float scale = wetScale);
  // Forgets all input: the next sample is convolved as if silence preceded it.
  void reset();

 private:
  struct Buffers;
  struct DirectPath {
    std::size_t input = 0;
    std::size_t output = 0;
  };

  std::size_t nextStretch(std::size_t remaining) const;
  void processStretch(const float* const* inputs, float* const* outputs, std::size_t offset, std::size_t count,
                      const MixLevels& levels, float scale);
  void directPartition(std::size_t pathIndex, std::size_t count, float* sums) const;

  std::size_t channels = 0;
  std::size_t filled = 0;  // samples of the current direct partition
  std::vector<DirectPath> paths;
  std::vector<HeadSegment> segments;
  std::unique_ptr<Buffers> buffers;
};

}  // namespace IRLib
