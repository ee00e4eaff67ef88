#include "irLib/Convolver.h"

#include <algorithm>
#include <utility>

#include "gpu/Device.h"
#include "gpu/GpuError.h"
#include "irLib/DeferredRelease.h"
#include "irLib/EngineConstants.h"

namespace IRLib {

namespace {

constexpr std::size_t kBlockBytes = std::size_t{partitionLength} * sizeof(float);

// One thread per bin in blocks of delayLineBlockWidth, or what the device allows.
bool sumLaunchConfig(dim3& grid, dim3& block) {
  const CudaLib::Device current;
  cudaDeviceProp record{};
  if (current.index < 0 || !CudaLib::Device::getDeviceProperties(current.index, record)) return false;
  const unsigned width = std::min(CudaLib::Device::threadsPerBlockLimit(record), delayLineBlockWidth);
  if (width == 0) return false;
  block = dim3(width, 1, 1);
  grid = dim3((spectrumBins + width - 1) / width, 1, 1);
  return record.maxGridSize[0] > 0 && grid.x <= static_cast<unsigned>(record.maxGridSize[0]);
}

}  // namespace

Convolver::Convolver() : input(stream), outputSpectrum(stream.handle), outputBuffer(stream.handle) {}

Convolver::~Convolver() {
  paths.clear();
  releaseHostOutput();
  inverseFft.destroy();
  outputBuffer.free();
  outputSpectrum.free();
}

void Convolver::releaseHostOutput() {
  if (hostOutput != nullptr) cudaFreeHost(hostOutput);
  hostOutput = nullptr;
}

bool Convolver::prepare(std::size_t partitionCount, const CancellationToken* cancel) {
  ready = false;
  paths.clear();
  longPart.reset();
  partitions = partitionCount;
  blockSize = partitionLength;
  // Without a stream of its own the work would land on the default stream.
  if (stream.handle == nullptr || partitionCount == 0 || partitionCount > maxPartitions) return false;
  // The element-wise kernels have no bounds test: the launch must cover
  // exactly blockSize elements.
  if (!computeLaunchConfig(blockSize, launchGrid, launchBlock) ||
      std::size_t{launchGrid.x} * launchBlock.x != blockSize || !sumLaunchConfig(sumGrid, sumBlock)) {
    return false;
  }
  if (partitionCount > uniformPartitionLimit) {
    constexpr std::size_t shortCount = longPartitionStart / partitionLength;
    const std::size_t longCount = (partitionCount - shortCount + blocksPerLongPartition - 1) / blocksPerLongPartition;
    partitions = shortCount;
    longPart = std::make_unique<LongPartitionConvolver>(stream);
    if (!longPart->prepare(longCount, launchGrid, launchBlock, cancel)) return false;
  }
  if (!input.prepare(shortPartitions, partitions, launchGrid, launchBlock, cancel)) return false;
  if (!inverseFft.create(transformSize, true, stream)) return false;
  releaseHostOutput();
  void* allocated = nullptr;
  const cudaError_t status = cudaMallocHost(&allocated, kBlockBytes);
  if (status != cudaSuccess) {
    TRACE_CUDA_ERROR(status);
    return false;
  }
  hostOutput = static_cast<float*>(allocated);
  if (!outputSpectrum.ensureSize(spectrumBytes)) return false;
  return outputBuffer.ensureSize(std::size_t{transformSize} * sizeof(float)) && outputBuffer.setAsync(0);
}

bool Convolver::addPath(const Convolver& source, const float* samples, std::size_t count,
                        const CancellationToken* cancel) {
  ready = false;
  if (paths.size() == kMaxPaths || source.input.partitionCount() != partitions || partitions == 0 ||
      (longPart == nullptr) != (source.longPart == nullptr)) {
    return false;
  }
  const std::size_t shortSamples = longPart ? std::min<std::size_t>(count, longPartitionStart) : count;
  Path path{&source.input, std::make_unique<ImpulseResponse>(stream)};
  if (!path.response->create(samples, shortSamples, partitions, shortPartitions, cancel)) {
    // Stopped: its spectra are freed after the load has answered.
    if (wasCancelled(cancel)) DeferredRelease::shared().take(std::move(path.response));
    return false;
  }
  if (longPart && !longPart->addPath(source.longPart->input, samples + shortSamples, count - shortSamples, cancel)) {
    return false;
  }
  paths.push_back(std::move(path));
  ready = true;
  return true;
}

void Convolver::queueInput(std::uint32_t block) {
  if (!ready) return;
  input.queueBlock(inputGain);
  if (longPart) longPart->queueInput(input, block);
}

void Convolver::queueOutput(std::uint32_t block) {
  if (!ready) return;
  DelayLinePath delayLines[kMaxPaths];
  for (std::size_t p = 0; p < paths.size(); ++p) delayLines[p] = paths[p].source->pathThrough(*paths[p].response);
  const auto count = static_cast<unsigned>(partitions);
  const DelayLineSpan span{count, count, spectrumBins, spectrumPitch};
  // 1/transformSize undoes the unnormalised transform pair.
  launchSumDelayLine(stream.handle, sumBlock, sumGrid, outputSpectrum.as<float2>(), delayLines,
                              static_cast<unsigned>(paths.size()), span, 1.0f / static_cast<float>(transformSize));
  inverseFft.doC2R(outputSpectrum.as<cufftComplex>(), outputBuffer.as<float>());
  if (longPart) {
    launchAdd(stream.handle, launchBlock, launchGrid, outputBuffer.as<float>(), longPart->playingBlock(block),
                       1.0f, 1.0f);
  }
  const float gainDst = wetGain * wetScale * outputGain;
  const float gainSrc = dryGain * outputGain;
  launchAdd(stream.handle, launchBlock, launchGrid, outputBuffer.as<float>(), input.currentBlock(),
                     gainDst, gainSrc);
  input.keepHistory();
  outputBuffer.getToHostAsync(hostOutput, kBlockBytes);
  if (longPart) longPart->queueOutput(block);
}

void Convolver::skipOutput(std::uint32_t block) {
  if (!ready) return;
  input.keepHistory();
  if (longPart) longPart->skipOutput(block);
}

void Convolver::absorbInput(std::uint32_t block) {
  if (!ready) return;
  input.queueUntransformedBlock(inputGain);
  if (longPart) longPart->queueInput(input, block);
  skipOutput(block);
}

void Convolver::fetchOutput() {
  if (!ready) return;
  stream.synchronize();
}

}  // namespace IRLib
