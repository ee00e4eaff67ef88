// IRLib::HeadConvolver: the first samples of an impulse response (up to
// headLength), convolved without delay inside the audio callback, so that
// the engine only has to deliver the rest, which its own latency covers.
//
// The first partition of headPartitionLength samples runs in direct form.
// The rest of the head runs as uniform partitions of the same length through
// FFTW: a partition of index k >= 1 only needs input that is at least one
// partition old, so its contribution to the next partition of output is
// ready when the current partition of input is complete.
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

namespace IRLib {

// Samples of the impulse response that the head covers: the engine's latency.
constexpr std::size_t headLength = 8192;
constexpr std::size_t headPartitionLength = 64;

// One convolution path: input channel `input` convolved with `response`
// (at most headLength samples) adds into output channel `output`.
struct HeadPath {
  std::size_t input = 0;
  std::size_t output = 0;
  std::vector<float> response;
};

// The levels as the effect applies them: the input gain before the
// convolution (so samples already inside keep the gain they entered with),
// dry and wet after it, the output gain last.
struct HeadLevels {
  float dry = 1.0f;
  float wet = 1.0f;
  float input = 1.0f;
  float output = 1.0f;
  float wetScale = 1.0f;
};

class HeadConvolver {
 public:
  HeadConvolver();
  ~HeadConvolver();
  HeadConvolver(const HeadConvolver&) = delete;
  HeadConvolver& operator=(const HeadConvolver&) = delete;

  // False when a path names a channel beyond `channels`, a response is longer
  // than headLength, or memory or a transform plan could not be had.
  bool prepare(const std::vector<HeadPath>& paths, std::size_t channels);
  std::size_t channelCount() const { return channels; }

  // outputs[o][n] = output x (dry x in'[o][n] + wet x wetScale x sum of the
  // paths into o of (response * in')[n]), where in' = input x inputs.
  // Inputs and outputs may be the same buffers.
  void process(const float* const* inputs, float* const* outputs, std::uint32_t frames, const HeadLevels& levels);
  // Forgets all input: the next sample is convolved as if silence preceded it.
  void reset();

 private:
  struct Buffers;
  struct PreparedPath {
    std::size_t input = 0;
    std::size_t output = 0;
    std::size_t spectrumPartitions = 0;  // partitions after the direct one
  };

  void processSegment(const float* const* inputs, float* const* outputs, std::size_t offset, std::size_t count,
                      const HeadLevels& levels);
  void directPartition(const PreparedPath& path, std::size_t pathIndex, std::size_t start, std::size_t count,
                       float* sums) const;
  void completePartition();
  void accumulateSpectra(std::size_t output);

  std::size_t channels = 0;
  std::size_t ringSlots = 0;
  std::size_t ringPosition = 0;
  std::size_t filled = 0;
  std::vector<PreparedPath> paths;
  std::unique_ptr<Buffers> buffers;
};

}  // namespace IRLib
