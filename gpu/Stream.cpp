#include "gpu/Stream.h"

#include "gpu/GpuError.h"

namespace CudaLib {

Stream::Stream() {
  const cudaError_t status = cudaStreamCreate(&handle);
  if (status != cudaSuccess) {
    TRACE_CUDA_ERROR(status);
    handle = nullptr;
  }
}

Stream::~Stream() {
  const cudaError_t status = cudaStreamDestroy(handle);
  if (status != cudaSuccess) TRACE_CUDA_ERROR(status);
  handle = nullptr;
}

bool Stream::synchronize() const {
  const cudaError_t status = cudaStreamSynchronize(handle);
  if (status != cudaSuccess) TRACE_CUDA_ERROR(status);
  return status == cudaSuccess;
}

}  // namespace CudaLib
