// CudaLib::Stream owns one CUDA stream; CudaLib::FFT (FFT.h) runs plans on it.
// Created, used and destroyed on the convolver worker thread only.
#pragma once

#include <cuda_runtime.h>

namespace CudaLib {

class Stream {
 public:
  Stream();
  virtual ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Waits for everything queued on the stream; false (reported) on failure.
  bool synchronize() const;

  // 0 (the default stream) when creation failed.
  cudaStream_t handle = nullptr;
};

}  // namespace CudaLib
