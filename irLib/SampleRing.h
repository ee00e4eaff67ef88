// SampleRing: fixed-capacity first-in-first-out ring of float samples.
// write and read move all of the requested samples or none of them.
//
// Thread contract: not synchronised; the convolver thread guards every ring
// with its bufferLock. Neither operation allocates.
#pragma once

#include <cstdint>
#include <vector>

namespace IRLib {

class SampleRing {
 public:
  // A ring of `capacity` samples, all 0.0, empty.
  explicit SampleRing(std::uint32_t capacity);
  virtual ~SampleRing() = default;

  // False, and nothing changes, when the ring cannot take all n samples.
  bool write(const float* source, std::uint32_t n);
  // False, and nothing changes, when the ring holds fewer than n samples.
  bool read(float* destination, std::uint32_t n);
  // Like read, but adds the samples onto what destination holds.
  bool readAdding(float* destination, std::uint32_t n);
  // Makes the first n stored samples (zero after construction) count as
  // held: the ring then starts with n samples of silence.
  void prime(std::uint32_t n);

  std::uint32_t capacity() const { return static_cast<std::uint32_t>(storage.size()); }
  std::uint32_t available() const { return count; }

 private:
  std::vector<float> storage;
  std::uint32_t readPos = 0;
  std::uint32_t writePos = 0;
  std::uint32_t count = 0;
};

}  // namespace IRLib
