// IRLib::ImpulseResponse: one channel's impulse response on the GPU as the
// spectra of its 4096-sample partitions, and the ring of output spectra into
// which every block's input spectrum is multiplied and accumulated.
//
// Thread contract: created, used and destroyed by its convolver on the
// convolver worker thread only; all GPU work is queued on that convolver's
// stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gpu/FFT.h"
#include "gpu/Memory.h"
#include "gpu/Stream.h"

namespace IRLib {

struct Partition {
  float2* spectrum = nullptr;  // this partition's slot in partitionSpectra
  std::uint32_t partitionLength = 0;
  std::uint32_t transformLength = 0;
};

class ImpulseResponse {
 public:
  // Reads the limits of this thread's active device.
  explicit ImpulseResponse(const CudaLib::Stream& stream);
  virtual ~ImpulseResponse();
  ImpulseResponse(const ImpulseResponse&) = delete;
  ImpulseResponse& operator=(const ImpulseResponse&) = delete;

  // Cuts `count` host samples into partitions and prepares their spectra.
  // False when count is 0, when the device limits are unknown, when there
  // are more partitions than one launch can cover, or when an allocation
  // or a plan fails; the object must then not be used for blocks.
  bool create(const float* samples, std::size_t count);
  // Adds inputSpectrum x partition k into slot (current + k) mod P.
  void accumulateSpectrum(const CudaLib::Memory& inputSpectrum);
  // Inverse transform of the current slot into output, then clears the
  // slot and moves the ring on.
  void emitBlock(CudaLib::Memory& output);

  std::size_t partitionCount() const { return partitions.size(); }
  bool isPrepared() const { return slotBytes != 0; }
  std::uint32_t getThreadsPerBlock() const { return threadsPerBlock; }

 private:
  void release();
  void accumulateRange(const CudaLib::Memory& inputSpectrum, std::size_t first, std::size_t n);

  const CudaLib::Stream* stream;
  std::vector<Partition> partitions;
  CudaLib::Memory partitionSpectra;
  CudaLib::Memory accumulator;
  std::size_t accumulatorOffset = 0;
  CudaLib::FFT inverseFft;
  // 0 when the device limits could not be read: create then refuses.
  std::uint32_t threadsPerBlock = 0;
  // Rows one spectral launch can have (maxGridSize[1]).
  std::size_t maxGridRows = 0;
  std::size_t slotBytes = 0;
};

}  // namespace IRLib
