#include "irLib/Convolver.h"

#include "gpu/GpuError.h"
#include "gpu/Kernels.h"
#include "irLib/EngineConstants.h"

namespace IRLib {

Convolver::Convolver()
    : inputSpectrum(stream.handle),
      outputBuffer(stream.handle),
      impulseResponse(std::make_unique<ImpulseResponse>(stream)) {
  timeBuffers[0] = new CudaLib::Memory(stream.handle);
  timeBuffers[1] = new CudaLib::Memory(stream.handle);
}

Convolver::~Convolver() {
  impulseResponse.reset();
  releaseHostBlocks();
  delete timeBuffers[0];
  delete timeBuffers[1];
  forwardFft.destroy();
  outputBuffer.free();
  inputSpectrum.free();
}

void Convolver::releaseHostBlocks() {
  if (hostInput != nullptr) cudaFreeHost(hostInput);
  if (hostOutput != nullptr) cudaFreeHost(hostOutput);
  hostInput = nullptr;
  hostOutput = nullptr;
}

cudaError_t Convolver::allocateHostBlock(float*& block) {
  void* allocated = nullptr;
  const cudaError_t status = cudaMallocHost(&allocated, std::size_t{blockSize} * sizeof(float));
  block = (status == cudaSuccess) ? static_cast<float*>(allocated) : nullptr;
  return status;
}

bool Convolver::setImpulseResponse(const float* samples, std::size_t count) {
  ready = false;
  bool prepared = impulseResponse->create(samples, count);
  blockSize = partitionLength;
  prepared = forwardFft.create(transformSize, false, stream) && prepared;
  // Each failed page-locked allocation is reported here, under this scope.
  releaseHostBlocks();
  const cudaError_t inputStatus = allocateHostBlock(hostInput);
  if (inputStatus != cudaSuccess) TRACE_CUDA_ERROR(inputStatus);
  const cudaError_t outputStatus = allocateHostBlock(hostOutput);
  if (outputStatus != cudaSuccess) TRACE_CUDA_ERROR(outputStatus);
  prepared = prepared && hostInput != nullptr && hostOutput != nullptr;
  const std::size_t timeBytes = std::size_t{forwardFft.size} * sizeof(float);
  for (CudaLib::Memory* buffer : timeBuffers) {
    const bool sized = buffer->ensureSize(timeBytes);
    if (sized) buffer->set(0);
    prepared = sized && prepared;
  }
  currentBuffer = 0;
  prepared = inputSpectrum.ensureSize(std::size_t{forwardFft.size / 2} * 8 + 8) && prepared;
  const bool outputSized = outputBuffer.ensureSize(timeBytes);
  if (outputSized) outputBuffer.set(0);
  prepared = outputSized && prepared;
  prepared = CudaLib::computeLaunchConfig(blockSize, launchGrid, launchBlock) && prepared;
  // The element-wise kernels have no bounds test: the launch must cover
  // exactly blockSize elements.
  prepared = prepared && std::size_t{launchGrid.x} * launchBlock.x == blockSize;
  ready = prepared;
  return ready;
}

void Convolver::processBlock() {
  if (!ready) return;
  CudaLib::Memory& current = *timeBuffers[currentBuffer];
  CudaLib::Memory& other = *timeBuffers[1 - currentBuffer];
  const std::size_t blockBytes = std::size_t{blockSize} * sizeof(float);
  current.setFromHostAsync(hostInput, blockBytes);
  // A NaN gain is not 1.0 and is applied like any other.
  if (!(inputGain == 1.0f)) {
    CudaLib::launchAmplify(stream.handle, launchBlock, launchGrid, current.as<float>(), inputGain);
  }
  forwardFft.doR2C(current.as<float>(), inputSpectrum.as<cufftComplex>());
  impulseResponse->accumulateSpectrum(inputSpectrum);
  impulseResponse->emitBlock(outputBuffer);
  const float gainDst = wetGain * wetScale * outputGain;
  const float gainSrc = dryGain * outputGain;
  CudaLib::launchAdd(stream.handle, launchBlock, launchGrid, outputBuffer.as<float>(), current.as<float>(), gainDst,
                     gainSrc);
  current.copyTo(other, current.size - blockBytes, blockBytes);
  currentBuffer = 1 - currentBuffer;
}

void Convolver::fetchOutput() {
  if (!ready) return;
  outputBuffer.getToHost(hostOutput, std::size_t{blockSize} * sizeof(float));
}

}  // namespace IRLib
