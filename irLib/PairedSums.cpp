#include "irLib/PairedSums.h"

#include <initializer_list>

namespace IRLib {

PairedSums::PairedSums(cudaStream_t stream)
    : firstSum(stream), secondSums{CudaLib::Memory(stream), CudaLib::Memory(stream)} {}

bool PairedSums::prepare(std::size_t bytes) {
  currentSecond = 0;
  for (CudaLib::Memory* sum : {&firstSum, &secondSums[0], &secondSums[1]}) {
    if (!sum->ensureSize(bytes) || !sum->setAsync(0)) return false;
  }
  return true;
}

}  // namespace IRLib
