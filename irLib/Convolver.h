// IRLib::Convolver: uniformly partitioned overlap-save convolution of one
// channel on the GPU, 4096 samples per block, with input gain, dry/wet mix
// and output gain applied in the same pass.
//
// Thread contract: created, used and destroyed on the convolver worker
// thread only. Gains, hostInput and hostOutput are written and read there,
// between blocks, without locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "gpu/FFT.h"
#include "gpu/Memory.h"
#include "gpu/Stream.h"
#include "irLib/ImpulseResponse.h"

namespace IRLib {

class Convolver {
 public:
  Convolver();
  virtual ~Convolver();
  Convolver(const Convolver&) = delete;
  Convolver& operator=(const Convolver&) = delete;

  // Prepares the impulse response and every buffer the block step needs,
  // with silent history. False when any allocation, plan or launch
  // configuration failed: the convolver must then not be used for blocks.
  bool setImpulseResponse(const float* samples, std::size_t count);
  // Queues the block in hostInput on the stream; returns without waiting.
  void processBlock();
  // Waits for the queued block and copies it into hostOutput.
  void fetchOutput();

  bool isReady() const { return ready; }

  // The stream is declared first so that it is created first and destroyed last.
  CudaLib::Stream stream;
  CudaLib::Memory* timeBuffers[2] = {nullptr, nullptr};
  std::uint32_t currentBuffer = 0;
  CudaLib::Memory inputSpectrum;
  CudaLib::Memory outputBuffer;
  float* hostInput = nullptr;
  float* hostOutput = nullptr;
  CudaLib::FFT forwardFft;
  dim3 launchGrid{1, 1, 1};
  dim3 launchBlock{1, 1, 1};
  std::unique_ptr<ImpulseResponse> impulseResponse;
  std::uint32_t blockSize = 0;
  float dryGain = 1.0f;
  float wetGain = 1.0f;
  float inputGain = 1.0f;
  float outputGain = 1.0f;

 private:
  // Page-locked block of blockSize floats; null on failure.
  cudaError_t allocateHostBlock(float*& block);
  void releaseHostBlocks();

  bool ready = false;
};

}  // namespace IRLib
