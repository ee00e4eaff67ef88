// IRLib::LongPartitionConvolver: the part of one output channel's
// convolution from longPartitionStart on, in partitions of
// longPartitionLength samples (blocksPerLongPartition engine blocks). Its
// input gathers the channel's engine blocks; once a long partition of input
// is complete, its transform, its product with the first long partition and
// the inverse transform give the wet signal of the next long partition's
// blocks, which then play one engine block at a time. The products of the
// older spectra are summed beforehand, a slice of bins in each engine
// block, so that no block carries the whole sum, and for two long
// partitions at once: one pass over the ring during a pair of long
// partitions sums, from the spectra that are older than the pair, both
// partitions' results but their newest two or three terms, which the pair's
// last blocks add. Each spectrum so streams once per two long partitions,
// not once per long partition.
//
// Thread contract: a member of its Convolver: created, used and destroyed
// on the convolver worker thread only, all GPU work on that Convolver's
// stream. A path from another channel's input reads that input's ring only
// after the worker has waited for the other stream's input step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/FFT.h"
#include "gpu/Memory.h"
#include "gpu/Stream.h"
#include "irLib/ConvolverInput.h"
#include "irLib/ImpulseResponse.h"
#include "irLib/PairedSums.h"
#include "irLib/kernels/KernelLaunch.h"

namespace IRLib {

class LongPartitionConvolver {
 public:
  explicit LongPartitionConvolver(const CudaLib::Stream& stream);
  virtual ~LongPartitionConvolver();
  LongPartitionConvolver(const LongPartitionConvolver&) = delete;
  LongPartitionConvolver& operator=(const LongPartitionConvolver&) = delete;

  // Buffers for responses of `partitionCount` long partitions, silent;
  // false too once `cancel` (optional) is cancelled between two pieces.
  bool prepare(std::size_t partitionCount, dim3 grid, dim3 block, const CancellationToken* cancel = nullptr);
  // The path from `source` (a long input) through `count` samples of the
  // response's long part; `count` 0 is a silent path.
  // False too once `cancel` (optional) is cancelled between two pieces.
  bool addPath(const ConvolverInput& source, const float* samples, std::size_t count,
               const CancellationToken* cancel = nullptr);

  // Engine block `block` (0 .. blocksPerLongPartition - 1) of the current
  // long partition: its input, then (after every input of the block) its
  // slice of the sum and, in the last block, the next partition's signal.
  void queueInput(const ConvolverInput& shortInput, std::uint32_t block);
  void queueOutput(std::uint32_t block);
  // In place of queueOutput for a block whose output nobody hears (a
  // response brought up to the past): the time buffers and the pairs move
  // on, the sums do not. Any output it plays then takes two whole pairs of
  // queueOutput first.
  void skipOutput(std::uint32_t block);
  // The convolved signal of engine block `block`, partitionLength floats,
  // for the convolver to add before its gains; read it before queueOutput
  // of the same block.
  const float* playingBlock(std::uint32_t block) const;

  ConvolverInput input;

 private:
  struct Path {
    const ConvolverInput* source = nullptr;
    std::unique_ptr<ImpulseResponse> response;
  };

  // The paths' delay lines from `firstPartition` on, from the newest
  // spectrum but `skip`, starting at bin `firstBin`.
  void delayLines(DelayLinePath* lines, std::size_t skip, std::size_t firstPartition,
                  std::uint32_t firstBin) const;

  const CudaLib::Stream* stream;
  std::vector<Path> paths;
  PairedSums sums;
  // Whether the current long partition is its pair's second.
  bool secondOfPair = false;
  CudaLib::Memory outputBuffer;
  CudaLib::FFT inverseFft;
  dim3 sumBlock{1, 1, 1};
  std::size_t partitions = 0;
};

}  // namespace IRLib
