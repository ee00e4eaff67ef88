#include "gpu/GpuError.h"

namespace CudaLib {

namespace {
constexpr const char* kCufftResultNames[] = {
    "CUFFT_SUCCESS",        "CUFFT_INVALID_PLAN", "CUFFT_ALLOC_FAILED",
    "CUFFT_INVALID_TYPE",   "CUFFT_INVALID_VALUE", "CUFFT_INTERNAL_ERROR",
    "CUFFT_EXEC_FAILED",    "CUFFT_SETUP_FAILED", "CUFFT_INVALID_SIZE",
};
constexpr unsigned kNamedCufftResults = sizeof kCufftResultNames / sizeof kCufftResultNames[0];
}  // namespace

const char* cufftResultName(int code) {
  // Read as unsigned, so that negative codes fall outside the table too.
  const unsigned index = static_cast<unsigned>(code);
  return index < kNamedCufftResults ? kCufftResultNames[index] : "unknown CUDA FFT error";
}

}  // namespace CudaLib
