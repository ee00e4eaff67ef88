// IRLib::ConvolverInput: one input channel of the engine on the GPU at one
// partition size: the time buffer [current partition, previous partition]
// and the frequency-domain delay line of the channel's last spectra, which
// the convolvers of every output channel it feeds read. At the short size
// it also owns the page-locked block the worker fills; at the long size its
// partitions are gathered block by block from the short input's blocks.
//
// Thread contract: created, used and destroyed on the convolver worker
// thread only. Its GPU work is queued on the stream of the convolver that
// owns it; a convolver on another stream reads the ring only after the
// worker has waited for this stream's part of the block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gpu/FFT.h"
#include "gpu/Memory.h"
#include "gpu/Stream.h"
#include "irLib/CancellationToken.h"
#include "irLib/EngineConstants.h"
#include "irLib/kernels/KernelLaunch.h"

namespace IRLib {

class ImpulseResponse;

class ConvolverInput {
 public:
  explicit ConvolverInput(const CudaLib::Stream& stream);
  virtual ~ConvolverInput();
  ConvolverInput(const ConvolverInput&) = delete;
  ConvolverInput& operator=(const ConvolverInput&) = delete;

  // Everything a partition needs at `size`, with silent history and a ring
  // of `ringSlots` silent spectra; hostInput only for the short size. False
  // when anything could not be made, or once `cancel` (optional) is
  // cancelled between two pieces of the ring's silence.
  bool prepare(const PartitionSize& size, std::size_t ringSlots, dim3 grid, dim3 block,
               const CancellationToken* cancel = nullptr);
  // Short size: queues the block in hostInput: upload, input gain, and its
  // transform with the previous block into the ring's next slot.
  void queueBlock(float inputGain);
  // Short size: queueBlock without the transform, for a block whose
  // spectrum is never read: the ring's slots are all written again by the
  // blocks computed before any output is heard.
  void queueUntransformedBlock(float inputGain);
  // Long size: queues the copy of `source`'s current block (its gain
  // applied) into engine block `index` of the current partition.
  void queueSubBlock(const ConvolverInput& source, std::uint32_t index);
  // Queues the current partition's transform with the previous one into
  // the ring's next slot.
  void queueTransform();
  // Queues the copy of the current partition into the previous one's
  // place; after every read of the current partition.
  void keepHistory();

  // The current block on the device (after the input gain), blockSize floats.
  const float* currentBlock() const;
  // This input's ring meeting `response`'s partitions from `firstPartition`
  // on, from the spectrum `skip` transforms older than the newest, both
  // from bin `firstBin`.
  DelayLinePath pathThrough(const ImpulseResponse& response, std::size_t skip = 0,
                                     std::size_t firstPartition = 0, std::uint32_t firstBin = 0) const;
  std::size_t partitionCount() const { return ringSlots; }
  const PartitionSize& partitionSize() const { return size; }

  float* hostInput = nullptr;

 private:
  void release();
  std::size_t partitionBytes() const { return std::size_t{size.samples} * sizeof(float); }

  const CudaLib::Stream* stream;
  PartitionSize size = shortPartitions;
  CudaLib::Memory timeBuffer;
  CudaLib::Memory ring;
  std::size_t ringSlots = 0;
  // Slot of the newest spectrum; older ones follow it, wrapping.
  std::size_t head = 0;
  CudaLib::FFT forwardFft;
  dim3 launchGrid{1, 1, 1};
  dim3 launchBlock{1, 1, 1};
};

}  // namespace IRLib
