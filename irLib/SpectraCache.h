// IRLib::SpectraCache: partition spectra that several convolvers share. A
// session often plays one response in several instances; their spectra
// are the same bytes, read-only once made, so they are made and held once
// for as long as one of them plays. A response is known by its samples
// (two independent 64-bit digests), its length, its partitioning and the
// device the spectra live on.
//
// Thread contract: any preparing thread (the loader, the conversion
// helper) may find and keep at any time; the registry holds only weak
// references under its own lock, so the convolver that drops the last
// reference (on its worker) frees the spectra without taking the lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "gpu/Memory.h"

namespace IRLib {

struct SpectraKey {
  std::uint64_t digest[2] = {0, 0};
  std::size_t samples = 0;
  std::size_t partitions = 0;
  std::uint32_t partitionLength = 0;
  std::int32_t device = -1;

  // The key of `count` samples cut into `partitions` partitions of
  // `partitionLength` on `device`.
  static SpectraKey of(const float* samples, std::size_t count, std::size_t partitions,
                       std::uint32_t partitionLength, std::int32_t device);
  bool operator==(const SpectraKey& other) const;
};

class SpectraCache {
 public:
  // The spectra made for `key` that still play somewhere, or null.
  static std::shared_ptr<const CudaLib::Memory> find(const SpectraKey& key);
  // Offers complete, checked spectra for `key` to later convolvers.
  static void keep(const SpectraKey& key, const std::shared_ptr<const CudaLib::Memory>& spectra);
};

}  // namespace IRLib
