#include "irLib/ImpulseResponse.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "diagnostics/Trace.h"
#include "gpu/Device.h"
#include "gpu/GpuError.h"
#include "irLib/EngineConstants.h"
#include "irLib/SpectraCache.h"

namespace IRLib {

namespace {

// Samples of partitions staged, transformed and checked at a time: bounds
// the load's temporary memory whatever the length of the response.
constexpr std::size_t kSamplesPerPiece = 64 * std::size_t{partitionLength};
// No sum of products of samples this small over the longest transform comes
// near the float range: spectra of such samples are finite without a look.
constexpr float kSurelyFiniteSample = 1e25f;

bool surelyFinite(const float* samples, std::size_t count) {
  return std::all_of(samples, samples + count, [](float value) { return std::fabs(value) <= kSurelyFiniteSample; });
}

}  // namespace

ImpulseResponse::ImpulseResponse(const CudaLib::Stream& owner) : stream(&owner) {}

ImpulseResponse::~ImpulseResponse() { release(); }

void ImpulseResponse::release() {
  partitions.clear();
  partitionSpectra.reset();
}

std::size_t ImpulseResponse::partitionsPerPiece() const { return std::max<std::size_t>(1, kSamplesPerPiece / size.samples); }

bool ImpulseResponse::create(const float* samples, std::size_t count, std::size_t partitionCount,
                             const PartitionSize& partitionSize, const CancellationToken* cancel) {
  release();
  size = partitionSize;
  const std::size_t needed = (count + size.samples - 1) / size.samples;
  if (partitionCount == 0) partitionCount = needed;
  const std::size_t limit = std::size_t{maxPartitions} * partitionLength / size.samples;
  if (needed == 0 || partitionCount < needed || partitionCount > limit) return false;
  const SpectraKey key = SpectraKey::of(samples, count, partitionCount, size.samples, CudaLib::Device().index);
  partitionSpectra = SpectraCache::find(key);
  std::shared_ptr<CudaLib::Memory> made;
  if (partitionSpectra == nullptr) {
    made = std::make_shared<CudaLib::Memory>(stream->handle);
    if (!made->ensureSize(partitionCount * pitchBytes())) return false;
  }
  if (size.samples == partitionLength) {
    TRACE_MSG("Created " << partitionCount << " partitions.");
  } else {
    TRACE_MSG("Created " << partitionCount << " partitions of " << size.samples << " samples.");
  }
  if (partitionSpectra != nullptr) {
    pointAtSpectra(partitionCount);
    return true;
  }
  if (!transformPartitions(*made, samples, count, partitionCount, cancel)) return false;
  if (cancelRequested(cancel)) return false;
  // Only samples out of all proportion need their spectra read back.
  if (!surelyFinite(samples, count) && !spectraAreFinite(*made, partitionCount, cancel)) {
    if (cancelRequested(cancel)) return false;
    TRACE_MSG("Impulse response refused: its spectra overflow (samples too large)");
    release();
    return false;
  }
  partitionSpectra = std::move(made);
  pointAtSpectra(partitionCount);
  SpectraCache::keep(key, partitionSpectra);
  return true;
}

void ImpulseResponse::pointAtSpectra(std::size_t partitionCount) {
  partitions.assign(partitionCount, Partition{});
  for (std::size_t k = 0; k < partitionCount; ++k)
    partitions[k] = Partition{partitionSpectra->as<float2>(k * pitchBytes()), size.samples, size.transform};
}

bool ImpulseResponse::transformPartitions(CudaLib::Memory& spectra, const float* samples, std::size_t count,
                                          std::size_t partitionCount, const CancellationToken* cancel) {
  CudaLib::FFT forwardPlan;
  if (!forwardPlan.create(size.transform, false, *stream)) return false;
  const std::size_t transformSize = size.transform;
  const std::size_t piece = std::min(partitionCount, partitionsPerPiece());
  std::vector<float> hostStaging;
  try {
    hostStaging.resize(piece * transformSize);
  } catch (const std::bad_alloc&) {
    return false;
  }
  CudaLib::Memory deviceStaging(stream->handle);
  if (!deviceStaging.alloc(hostStaging.size() * sizeof(float))) return false;

  for (std::size_t first = 0; first < partitionCount; first += piece) {
    if (first > 0 && cancelRequested(cancel)) return false;
    const std::size_t n = std::min(piece, partitionCount - first);
    // The padding bins between spectra are never written by a transform;
    // zeroed piece by piece, the pieces cover the whole block.
    if (!spectra.setAsync(0, first * pitchBytes(), n * pitchBytes())) return false;
    std::fill(hostStaging.begin(), hostStaging.end(), 0.0f);
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t start = std::min(count, (first + k) * size.samples);
      const std::size_t length = std::min<std::size_t>(count - start, size.samples);
      std::copy_n(samples + start, length, hostStaging.begin() + k * transformSize);
    }
    // Everything on the response's own stream, nothing on the default one,
    // which would wait for every stream of the device: the upload from
    // pageable memory follows the transforms that read the previous piece,
    // and the preparations of other channels and engines go on meanwhile.
    if (!deviceStaging.setFromHostAsync(hostStaging.data(), n * transformSize * sizeof(float))) return false;
    for (std::size_t k = 0; k < n; ++k) {
      float2* slot = spectra.as<float2>((first + k) * pitchBytes());
      if (!forwardPlan.doR2C(deviceStaging.as<float>(k * transformSize * sizeof(float)), slot)) return false;
    }
  }
  // The queued transforms still read the staging blocks.
  stream->synchronize();
  deviceStaging.free();
  return true;
}

bool ImpulseResponse::spectraAreFinite(const CudaLib::Memory& spectra, std::size_t count,
                                       const CancellationToken* cancel) const {
  const std::size_t piece = std::min(count, partitionsPerPiece());
  std::vector<float> values;
  try {
    values.resize(piece * size.pitch * 2);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (std::size_t first = 0; first < count; first += piece) {
    if (first > 0 && cancelRequested(cancel)) return false;
    const std::size_t n = std::min(piece, count - first);
    const cudaError_t status = cudaMemcpy(values.data(), spectra.as<char>(first * pitchBytes()),
                                          n * pitchBytes(), cudaMemcpyDeviceToHost);
    if (status != cudaSuccess) {
      TRACE_CUDA_ERROR(status);
      return false;
    }
    const auto end = values.begin() + static_cast<std::ptrdiff_t>(n * size.pitch * 2);
    if (!std::all_of(values.begin(), end, [](float value) { return std::isfinite(value); })) return false;
  }
  return true;
}

}  // namespace IRLib
