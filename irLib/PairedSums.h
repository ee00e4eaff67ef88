// IRLib::PairedSums: the output spectra of a delay line that sums two
// results in one pass over its ring: the pair's first result, and its
// second, of which there are two that alternate from pair to pair, because
// the previous pair's second result is still being completed while the
// next pair's pass fills the other.
//
// Thread contract: a member of its convolver: created, used and destroyed
// on the convolver worker thread only; the spectra belong to the
// convolver's stream.
#pragma once

#include <cstddef>

#include "gpu/Memory.h"

namespace IRLib {

class PairedSums {
 public:
  explicit PairedSums(cudaStream_t stream);

  // Three silent spectra of `bytes`, the first pair current. False when
  // one could not be made.
  bool prepare(std::size_t bytes);

  CudaLib::Memory& first() { return firstSum; }
  // The current pair's second result, or the previous pair's.
  CudaLib::Memory& second(bool ofCurrentPair) {
    return secondSums[ofCurrentPair ? currentSecond : 1 - currentSecond];
  }
  void nextPair() { currentSecond = 1 - currentSecond; }

 private:
  CudaLib::Memory firstSum;
  CudaLib::Memory secondSums[2];
  unsigned currentSecond = 0;
};

}  // namespace IRLib
