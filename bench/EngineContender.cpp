#include "bench/EngineContender.h"

#include <cuda_runtime.h>

#include "irLib/EngineConstants.h"

namespace bench {

EngineContender::EngineContender(std::string flavourName, unsigned callbackFrames, bool zero)
    : flavour(std::move(flavourName)), frames(callbackFrames), zeroLatency(zero) {
  blockMicros.reserve(1 << 16);
}

std::string EngineContender::name() const {
  return (zeroLatency ? "ours zero (" : "ours (") + flavour + ")";
}

bool EngineContender::load(const std::string& wavPath) {
  if (!engine.start()) {
    failure = "the worker did not start";
    return false;
  }
  if (!engine.requestLoad(wavPath, 0, zeroLatency ? IRLib::LatencyMode::zero : IRLib::LatencyMode::engineBlocks)) {
    failure = "requestLoad failed";
    return false;
  }
  return true;
}

bool EngineContender::process(const float* const* inputs, float* const* outputs, unsigned frames) {
  return engine.process(inputs, outputs, frames);
}

int EngineContender::latencyFrames() const { return zeroLatency ? 0 : int(IRLib::kInitialDelay); }

// The worker publishes one figure per block (the block before the one it is
// working on); one reading per engine block of audio samples each block
// once. Zero means no block has completed yet.
void EngineContender::afterCallback(std::uint64_t framesDone) {
  if (framesDone % IRLib::partitionLength != 0) return;
  const std::uint32_t micros = engine.blockMicros.load(std::memory_order_relaxed);
  if (micros != 0 && blockMicros.size() < blockMicros.capacity()) blockMicros.push_back(micros);
}

std::string EngineContender::device() const {
  std::string description;
  describeDevice(description);
  return description;
}

bool describeDevice(std::string& description) {
  int count = 0;
  const cudaError_t status = cudaGetDeviceCount(&count);
  if (status != cudaSuccess || count < 1) {
    description = std::string("no CUDA device (") + cudaGetErrorString(status) + ")";
    return false;
  }
  cudaDeviceProp properties{};
  if (cudaGetDeviceProperties(&properties, 0) != cudaSuccess) {
    description = "device 0 cannot be queried";
    return false;
  }
  description = "device 0, " + std::string(properties.name) + ", compute capability " +
                std::to_string(properties.major) + "." + std::to_string(properties.minor);
  return true;
}

}  // namespace bench
