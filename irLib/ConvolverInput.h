// IRLib::ConvolverInput: one input channel of the engine on the GPU: the
// page-locked block the worker fills, the time buffers [current block,
// previous block] and the frequency-domain delay line of the channel's last
// P spectra, which the convolvers of every output channel it feeds read.
//
// Thread contract: created, used and destroyed on the convolver worker
// thread only. Its GPU work is queued on the stream of the convolver that
// owns it; a convolver on another stream reads the ring only after the
// worker has waited for this stream's part of the block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gpu/FFT.h"
#include "gpu/Kernels.h"
#include "gpu/Memory.h"
#include "gpu/Stream.h"

namespace IRLib {

class ImpulseResponse;

class ConvolverInput {
 public:
  explicit ConvolverInput(const CudaLib::Stream& stream);
  virtual ~ConvolverInput();
  ConvolverInput(const ConvolverInput&) = delete;
  ConvolverInput& operator=(const ConvolverInput&) = delete;

  // Everything a block needs, with silent history and a ring of
  // `partitionCount` silent spectra. False when anything could not be made.
  bool prepare(std::size_t partitionCount, dim3 grid, dim3 block);
  // Queues the block in hostInput: upload, input gain, and its transform
  // with the previous block into the ring's next slot.
  void queueBlock(float inputGain);
  // Queues the copy of the current block into the other time buffer; after
  // every read of the current block of this engine block.
  void keepHistory();

  // The current block on the device (after the input gain), blockSize floats.
  const float* currentBlock() const;
  // This input's ring meeting `response`'s partitions.
  CudaLib::DelayLinePath pathThrough(const ImpulseResponse& response) const;
  std::size_t partitionCount() const { return ringSlots; }

  float* hostInput = nullptr;

 private:
  void release();

  const CudaLib::Stream* stream;
  CudaLib::Memory timeBuffers[2];
  std::uint32_t currentBuffer = 0;
  CudaLib::Memory ring;
  std::size_t ringSlots = 0;
  // Slot of the newest spectrum; older ones follow it, wrapping.
  std::size_t head = 0;
  CudaLib::FFT forwardFft;
  dim3 launchGrid{1, 1, 1};
  dim3 launchBlock{1, 1, 1};
};

}  // namespace IRLib
