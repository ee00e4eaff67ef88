// GPU error reporting: a failing runtime or cuFFT call becomes one trace line
// under the scope of the function that made it, and the caller carries on.
#pragma once

#include <cuda_runtime.h>
#include <cufft.h>

#include "diagnostics/Trace.h"

namespace CudaLib {

// cuFFT's own enumerator names for 0..8, else "unknown CUDA FFT error".
const char* cufftResultName(int code);

}  // namespace CudaLib

#define TRACE_CUDA_ERROR(code)                                                        \
  TRACE_MSG("CUDA Error, code " << static_cast<int>(code) << ": "                     \
                                << cudaGetErrorString(static_cast<cudaError_t>(code)))

#define TRACE_CUFFT_ERROR(code) \
  TRACE_MSG("CUDA FFT Error, code " << static_cast<int>(code) << ": " << ::CudaLib::cufftResultName(static_cast<int>(code)))
