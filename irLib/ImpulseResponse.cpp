#include "irLib/ImpulseResponse.h"

#include <algorithm>
#include <new>

#include "diagnostics/Trace.h"
#include "gpu/Device.h"
#include "gpu/Kernels.h"
#include "irLib/EngineConstants.h"

namespace IRLib {

ImpulseResponse::ImpulseResponse(const CudaLib::Stream& owner)
    : stream(&owner), partitionSpectra(owner.handle), accumulator(owner.handle) {
  cudaDeviceProp record{};
  if (!CudaLib::Device::getDeviceProperties(CudaLib::Device::activeDevice(), record)) return;
  // The grid's x extent is (transformSize / 2) / threadsPerBlock: a power of
  // two up to transformSize / 2 always divides it.
  threadsPerBlock = std::min<std::uint32_t>(CudaLib::Device::threadsPerBlockLimit(record), transformSize / 2);
  maxGridRows = record.maxGridSize[1] > 0 ? static_cast<std::size_t>(record.maxGridSize[1]) : 0;
}

ImpulseResponse::~ImpulseResponse() {
  release();
  accumulator.free();
  partitionSpectra.free();
}

void ImpulseResponse::release() {
  partitions.clear();
  inverseFft.destroy();
  slotBytes = 0;
}

bool ImpulseResponse::create(const float* samples, std::size_t count) {
  release();
  const std::size_t partitionCount = (count + partitionLength - 1) / partitionLength;
  if (partitionCount == 0 || threadsPerBlock == 0 || partitionCount > maxGridRows) return false;

  CudaLib::FFT forwardPlan;
  if (!forwardPlan.create(transformSize, false, *stream)) return false;
  const std::size_t frameFloats = forwardPlan.size;
  const std::size_t stagingBytes = partitionCount * frameFloats * sizeof(float);
  std::vector<float> hostStaging;
  try {
    hostStaging.assign(partitionCount * frameFloats, 0.0f);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const std::size_t spectrumSlotBytes = (forwardPlan.size / 2) * 8 + 8;
  if (!partitionSpectra.ensureSize(partitionCount * spectrumSlotBytes)) return false;
  partitionSpectra.set(0);

  CudaLib::Memory deviceStaging(stream->handle);
  if (!deviceStaging.alloc(stagingBytes)) return false;
  deviceStaging.set(0);

  std::vector<Partition> made(partitionCount);
  std::size_t taken = 0;
  for (std::size_t k = 0; k < partitionCount; ++k) {
    const std::size_t n = std::min<std::size_t>(count - taken, partitionLength);
    std::copy(samples + taken, samples + taken + n, hostStaging.begin() + k * frameFloats);
    taken += n;
  }
  TRACE_MSG("Created " << partitionCount << " partitions.");

  deviceStaging.setFromHost(hostStaging.data(), stagingBytes);
  for (std::size_t k = 0; k < partitionCount; ++k) {
    float2* slot = partitionSpectra.as<float2>(k * spectrumSlotBytes);
    forwardPlan.doR2C(deviceStaging.as<float>(k * frameFloats * sizeof(float)), slot);
    made[k].spectrum = slot;
    made[k].partitionLength = partitionLength;
    made[k].transformLength = static_cast<std::uint32_t>(frameFloats);
  }
  if (!inverseFft.create(made[0].transformLength, true, *stream)) return false;
  if (!accumulator.ensureSize((std::size_t{made[0].transformLength} / 2 + 1) * partitionCount * 8)) return false;
  accumulator.set(0);
  accumulatorOffset = 0;
  partitions = std::move(made);
  slotBytes = spectrumSlotBytes;
  // cudaFree waits for the queued transforms that still read the staging
  // block before it releases it.
  deviceStaging.free();
  return true;
}

void ImpulseResponse::accumulateSpectrum(const CudaLib::Memory& inputSpectrum) {
  if (!isPrepared()) return;
  // Partitions 0..r-1 go to slots c..P-1, the rest to slots 0..c-1; the
  // offset ends where it started.
  const std::size_t untilEnd = (accumulator.size - accumulatorOffset) / slotBytes;
  accumulateRange(inputSpectrum, 0, untilEnd);
  accumulatorOffset = 0;
  accumulateRange(inputSpectrum, untilEnd, partitions.size() - untilEnd);
}

void ImpulseResponse::accumulateRange(const CudaLib::Memory& inputSpectrum, std::size_t first, std::size_t n) {
  if (n == 0) return;
  const unsigned rows = static_cast<unsigned>(n);
  const unsigned pitch = static_cast<unsigned>(slotBytes / 8);
  const unsigned nyquist = inverseFft.size / 2;
  const float gain = 1.0f / static_cast<float>(inverseFft.size);
  const float2* audio = inputSpectrum.as<float2>();
  const float2* ir = partitions[first].spectrum;
  float2* dst = accumulator.as<float2>(accumulatorOffset);
  // Bins 0..nyquist-1 in blocks of threadsPerBlock; the Nyquist bin, odd
  // one out of the power-of-two grid, in a launch of its own. Leaving it out
  // would make the output depend on where the host's stream meets the block
  // grid.
  CudaLib::launchConvolveAndAdd(stream->handle, dim3(threadsPerBlock, 1, 1), dim3(nyquist / threadsPerBlock, rows, 1),
                                audio, ir, dst, gain, pitch, pitch);
  CudaLib::launchConvolveAndAdd(stream->handle, dim3(1, 1, 1), dim3(1, rows, 1), audio + nyquist, ir + nyquist,
                                dst + nyquist, gain, pitch, pitch);
  accumulatorOffset += n * slotBytes;
}

void ImpulseResponse::emitBlock(CudaLib::Memory& output) {
  if (!isPrepared()) return;
  inverseFft.doC2R(accumulator.as<cufftComplex>(accumulatorOffset), output.as<float>());
  accumulator.set(0, accumulatorOffset, slotBytes);
  accumulatorOffset += slotBytes;
  if (accumulatorOffset == accumulator.size) accumulatorOffset = 0;
}

}  // namespace IRLib
