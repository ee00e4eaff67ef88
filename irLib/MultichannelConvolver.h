// MultichannelConvolver: turns an impulse response into one Convolver per
// output channel and drives them block by block; holds the four mix gains
// the worker gives it and times each engine block.
//
// Impulse responses (setImpulseResponses), one array of samples per path:
// - two: left to left, right to right (a stereo file; a mono file is the
//   same array twice);
// - four, true stereo, in the order left to left, left to right, right to
//   left, right to right: out L = in L * LL + in R * RL,
//   out R = in L * LR + in R * RR; four convolutions sharing the two input
//   transforms (each input's ring of spectra feeds both outputs).
// Paths may differ in length: all get the longest one's partitions.
//
// Thread contract: one thread at a time. The thread that prepares a
// response builds it (ResponseBuilder); from the hand-over on only the
// engine's worker calls it: readInput and writeOutput with the hand-over's
// bufferLock held, compute without it. setImpulseResponses and absorbBlocks
// give each output channel's Convolver a thread of its own (runInParallel)
// for the length of the call; each thread touches its own Convolver only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "irLib/CancellationToken.h"
#include "irLib/Convolver.h"
#include "irLib/EngineConstants.h"
#include "irLib/PrecisionTimer.h"
#include "irLib/SampleRing.h"

namespace IRLib {

// Blocks a convolver that absorbed its input must compute before its output
// is right: a long pair's results play during the pair after it, so the
// partial pair it starts in and the next one are lost (four long
// partitions); two more keep a margin.
constexpr std::uint32_t kBlocksBeforeHeard = 6 * blocksPerLongPartition;

class MultichannelConvolver {
 public:
  MultichannelConvolver();
  virtual ~MultichannelConvolver();
  MultichannelConvolver(const MultichannelConvolver&) = delete;
  MultichannelConvolver& operator=(const MultichannelConvolver&) = delete;

  void clear();
  // Two or four non-empty paths as above; false (nothing loaded) for any
  // other count, an empty path, more partitions than allowed, spectra that
  // overflow, or a GPU resource that could not be made; false too once
  // `cancel` (optional) is cancelled between two pieces of partitions.
  bool setImpulseResponses(const std::vector<std::vector<float>>& paths, const CancellationToken* cancel = nullptr);

  void readInput(std::vector<std::unique_ptr<SampleRing>>& inputRings);
  void compute();
  void writeOutput(std::vector<std::unique_ptr<SampleRing>>& outputRings);
  // Channel `channel`'s block of input (blockSize samples), which readInput
  // fills, and of output, which compute fills.
  float* inputBlock(std::size_t channel) { return convolvers[channel]->hostInputBlock(); }
  float* outputBlock(std::size_t channel) { return convolvers[channel]->hostOutput; }
  // One block of input (a channel's blockSize samples each) whose output
  // nobody hears: only the delay lines move on, at a fraction of compute's
  // cost. Before its output is heard again the convolver takes
  // kBlocksBeforeHeard blocks through compute.
  void absorb(const float* const* channels);
  // `count` such blocks in a row, block i's channel c at blockAt(i, c):
  // each channel's on a thread of its own, on the caller's device. False
  // when a thread could not use the device: the convolver then has a gap.
  bool absorbBlocks(std::size_t count, const std::function<const float*(std::size_t, std::size_t)>& blockAt);
  // One block of input through compute: outputBlock then holds its output.
  void computeFrom(const float* const* channels);
  // `count` blocks through compute as absorbBlocks takes them, for their
  // effect on the delay lines (outputBlock then holds the last one's):
  // each channel's on a thread of its own unless a path crosses channels.
  // False when a thread could not use the device.
  bool computeBlocks(std::size_t count, const std::function<const float*(std::size_t, std::size_t)>& blockAt);
  // Engine block `block` of the rings' count is the next one computed: the
  // long partitions begin where they would had it run from the first.
  void continueAtBlock(std::uint64_t block);

  // The engine block (0 .. blocksPerLongPartition - 1) at which the first
  // long partition begins, before it and at every load after it: history
  // before the load is silent, so any phase gives the same convolution.
  void setLongPartitionPhase(std::uint32_t phase);

  void setDryGain(float value);
  void setWetGain(float value);
  void setInputGain(float value);
  void setOutputGain(float value);

  // Output channels: 0 while nothing is loaded, else 2.
  std::size_t channelCount() const { return convolvers.size(); }
  // Block length of the first convolver (0 when none).
  std::uint32_t blockSize() const { return convolvers.empty() ? 0 : convolvers.front()->blockSize; }
  std::uint32_t getLastBlockMicros() const { return lastBlockMicros; }
  float getDryGain() const { return dryGain; }
  float getWetGain() const { return wetGain; }
  float getInputGain() const { return inputGain; }
  float getOutputGain() const { return outputGain; }

 private:
  bool buildConvolvers(const std::vector<std::vector<float>>& paths, const CancellationToken* cancel);
  void applyGains(Convolver& convolver) const;
  void copyInput(const float* const* channels);
  // The next block's place in its long partition; advances it.
  std::uint32_t takeBlock();

  std::vector<std::unique_ptr<Convolver>> convolvers;
  // A path crosses from one channel's input to the other's output.
  bool crossFeed = false;
  // The engine block within the current long partition.
  std::uint32_t longPartitionPhase = 0;
  std::uint32_t longPartitionBlock = 0;
  // This engine's own timer: two engines in one process never share one.
  PrecisionTimer timer;
  std::uint32_t blockStartMicros = 0;
  std::uint32_t lastBlockMicros = 0;
  float dryGain = 1.0f;
  float wetGain = 1.0f;
  float inputGain = 1.0f;
  float outputGain = 1.0f;
};

}  // namespace IRLib
