// IRLib::ImpulseResponse: one path's impulse response on the GPU, as the
// spectra of its partitions (4096 samples, or the long size), each
// zero-padded to twice its length, stored the size's pitch apart.
//
// Thread contract: one thread at a time, its convolver's (the preparing
// thread, then the worker); one a cancellation stopped is freed on
// DeferredRelease's thread. All GPU work is queued on that convolver's
// stream. The spectra, once made, are read-only and may be shared with
// other engines' responses on the same device (SpectraCache): whichever
// drops the last reference frees them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/FFT.h"
#include "gpu/Memory.h"
#include "gpu/Stream.h"
#include "irLib/CancellationToken.h"
#include "irLib/EngineConstants.h"

namespace IRLib {

struct Partition {
  float2* spectrum = nullptr;  // this partition's slot in partitionSpectra
  std::uint32_t partitionLength = 0;
  std::uint32_t transformLength = 0;
};

class ImpulseResponse {
 public:
  explicit ImpulseResponse(const CudaLib::Stream& stream);
  virtual ~ImpulseResponse();
  ImpulseResponse(const ImpulseResponse&) = delete;
  ImpulseResponse& operator=(const ImpulseResponse&) = delete;

  // Cuts `count` host samples into `partitionCount` partitions of `size`
  // (0: as many as the samples need; more: the last ones silent) and
  // prepares their spectra. False when count is 0, when there are fewer
  // partitions than the samples need or more samples than maxPartitions
  // short partitions hold, when an allocation or a plan fails, or when a
  // spectrum is not finite (samples so large that the transforms
  // overflow), or once `cancel` (optional) is cancelled between two pieces
  // of partitions; the object must then not be used.
  bool create(const float* samples, std::size_t count, std::size_t partitionCount = 0,
              const PartitionSize& size = shortPartitions, const CancellationToken* cancel = nullptr);

  std::size_t partitionCount() const { return partitions.size(); }
  bool isPrepared() const { return !partitions.empty(); }
  const float2* spectra() const { return partitionSpectra->as<float2>(); }

 private:
  void release();
  bool transformPartitions(CudaLib::Memory& spectra, const float* samples, std::size_t count,
                           std::size_t partitionCount, const CancellationToken* cancel);
  // Partitions at their slots in partitionSpectra.
  void pointAtSpectra(std::size_t partitionCount);
  std::size_t pitchBytes() const { return size.pitchBytes(); }
  std::size_t partitionsPerPiece() const;
  // Reads the spectra back piece by piece: a whole long response would
  // double the host memory of the load.
  bool spectraAreFinite(const CudaLib::Memory& spectra, std::size_t count, const CancellationToken* cancel) const;

  const CudaLib::Stream* stream;
  PartitionSize size = shortPartitions;
  std::vector<Partition> partitions;
  // Read-only once made; shared with every convolver of the same response
  // (SpectraCache).
  std::shared_ptr<const CudaLib::Memory> partitionSpectra;
};

}  // namespace IRLib
