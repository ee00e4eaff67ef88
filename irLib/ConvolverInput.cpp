#include "irLib/ConvolverInput.h"

#include <algorithm>

#include "gpu/GpuError.h"
#include "irLib/ImpulseResponse.h"

namespace IRLib {

namespace {
constexpr std::size_t kBlockBytes = std::size_t{partitionLength} * sizeof(float);
// Ring bytes silenced between two checks: about a millisecond.
constexpr std::size_t kRingBytesPerPiece = std::size_t{2} << 20;
}  // namespace

ConvolverInput::ConvolverInput(const CudaLib::Stream& owner)
    : stream(&owner), timeBuffer(owner.handle), ring(owner.handle) {}

ConvolverInput::~ConvolverInput() { release(); }

void ConvolverInput::release() {
  if (hostInput != nullptr) cudaFreeHost(hostInput);
  hostInput = nullptr;
  forwardFft.destroy();
}

bool ConvolverInput::prepare(const PartitionSize& partitionSize, std::size_t slots, dim3 grid, dim3 block,
                             const CancellationToken* cancel) {
  release();
  size = partitionSize;
  ringSlots = 0;
  head = 0;
  launchGrid = grid;
  launchBlock = block;
  if (slots == 0 || !forwardFft.create(size.transform, false, *stream)) return false;
  if (size.samples == partitionLength) {
    void* allocated = nullptr;
    const cudaError_t status = cudaMallocHost(&allocated, kBlockBytes);
    if (status != cudaSuccess) {
      TRACE_CUDA_ERROR(status);
      return false;
    }
    hostInput = static_cast<float*>(allocated);
  }
  if (!timeBuffer.ensureSize(std::size_t{size.transform} * sizeof(float)) || !timeBuffer.setAsync(0)) return false;
  if (!ring.ensureSize(slots * size.pitchBytes())) return false;
  // Silenced on the stream, in pieces: nothing waits for the device's other
  // streams, every use comes after on this stream or after waiting for it,
  // and a long response's ring is a hundred MB and more.
  for (std::size_t first = 0; first < ring.size; first += kRingBytesPerPiece) {
    if (cancelRequested(cancel) || !ring.setAsync(0, first, std::min(kRingBytesPerPiece, ring.size - first)))
      return false;
  }
  ringSlots = slots;
  return true;
}

void ConvolverInput::queueBlock(float inputGain) {
  queueUntransformedBlock(inputGain);
  queueTransform();
}

void ConvolverInput::queueUntransformedBlock(float inputGain) {
  timeBuffer.setFromHostAsync(hostInput, kBlockBytes);
  // A NaN gain is not 1.0 and is applied like any other.
  if (!(inputGain == 1.0f)) {
    launchAmplify(stream->handle, launchBlock, launchGrid, timeBuffer.as<float>(), inputGain);
  }
}

void ConvolverInput::queueSubBlock(const ConvolverInput& source, std::uint32_t index) {
  source.timeBuffer.copyTo(timeBuffer, index * kBlockBytes, kBlockBytes);
}

void ConvolverInput::queueTransform() {
  // The ring moves backwards, so that partition k always meets slot
  // (head + k) mod P and the kernel's runs ascend with the partitions.
  head = (head + ringSlots - 1) % ringSlots;
  forwardFft.doR2C(timeBuffer.as<float>(), ring.as<cufftComplex>(head * size.pitchBytes()));
}

void ConvolverInput::keepHistory() {
  // The halves do not overlap: one buffer holds both partitions, where
  // a second one would double the channel's time-domain memory.
  timeBuffer.copyTo(timeBuffer, timeBuffer.size - partitionBytes(), partitionBytes());
}

const float* ConvolverInput::currentBlock() const { return timeBuffer.as<float>(); }

DelayLinePath ConvolverInput::pathThrough(const ImpulseResponse& response, std::size_t skip,
                                                   std::size_t firstPartition, std::uint32_t firstBin) const {
  const std::size_t slot = (head + skip) % ringSlots;
  return DelayLinePath{ring.as<float2>() + firstBin, response.spectra() + firstPartition * size.pitch + firstBin,
                                static_cast<unsigned>(slot)};
}

}  // namespace IRLib
