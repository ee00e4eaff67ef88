#include "irLib/LongPartitionConvolver.h"

#include <algorithm>

#include "irLib/EngineConstants.h"

namespace IRLib {

namespace {

constexpr std::uint32_t kLastBlock = blocksPerLongPartition - 1;
// Bins of each block's slice of the sum; the last slice also takes the
// Nyquist bin.
constexpr std::uint32_t kSliceBins = longPartitions.bins / blocksPerLongPartition;
// 1/transform undoes the unnormalised transform pair.
constexpr float kNormalise = 1.0f / static_cast<float>(longPartitions.transform);

std::uint32_t sliceBins(std::uint32_t block) {
  return block == kLastBlock ? longPartitions.bins - kLastBlock * kSliceBins : kSliceBins;
}

dim3 gridFor(std::uint32_t bins, dim3 block) { return dim3((bins + block.x - 1) / block.x, 1, 1); }

}  // namespace

LongPartitionConvolver::LongPartitionConvolver(const CudaLib::Stream& owner)
    : input(owner), stream(&owner), spectrumSum(owner.handle), outputBuffer(owner.handle) {}

LongPartitionConvolver::~LongPartitionConvolver() {
  paths.clear();
  inverseFft.destroy();
}

bool LongPartitionConvolver::prepare(std::size_t partitionCount, dim3 grid, dim3 block) {
  paths.clear();
  partitions = partitionCount;
  sumBlock = block;
  if (partitionCount == 0) return false;
  // One ring slot more than partitions: the last block's transform fills
  // the slot that no slice of that partition reads.
  if (!input.prepare(longPartitions, partitionCount + 1, grid, block)) return false;
  if (!inverseFft.create(longPartitions.transform, true, *stream)) return false;
  if (!spectrumSum.ensureSize(longPartitions.pitchBytes()) || !spectrumSum.set(0)) return false;
  return outputBuffer.ensureSize(std::size_t{longPartitions.transform} * sizeof(float)) && outputBuffer.set(0);
}

bool LongPartitionConvolver::addPath(const ConvolverInput& source, const float* samples, std::size_t count) {
  if (source.partitionCount() != partitions + 1 || partitions == 0) return false;
  // A silent path is one silent sample.
  static const float silence = 0.0f;
  Path path{&source, std::make_unique<ImpulseResponse>(*stream)};
  if (!path.response->create(count == 0 ? &silence : samples, std::max<std::size_t>(count, 1), partitions,
                             longPartitions)) {
    return false;
  }
  paths.push_back(std::move(path));
  return true;
}

void LongPartitionConvolver::queueInput(const ConvolverInput& shortInput, std::uint32_t block) {
  input.queueSubBlock(shortInput, block);
  if (block == kLastBlock) input.queueTransform();
}

void LongPartitionConvolver::delayLines(CudaLib::DelayLinePath* lines, std::size_t skip,
                                        std::size_t firstPartition, std::uint32_t firstBin) const {
  for (std::size_t p = 0; p < paths.size(); ++p) {
    lines[p] = paths[p].source->pathThrough(*paths[p].response, skip);
    lines[p].ring += firstBin;
    lines[p].spectra += firstPartition * longPartitions.pitch + firstBin;
  }
}

void LongPartitionConvolver::queueOutput(std::uint32_t block) {
  if (paths.empty()) return;
  CudaLib::DelayLinePath lines[2];
  const auto pathCount = static_cast<unsigned>(paths.size());
  const auto ringSlots = static_cast<unsigned>(partitions + 1);
  // The slice: the products of the older spectra, which are all in the
  // ring already; in the last block the newest one has just been added.
  const std::uint32_t firstBin = block * kSliceBins;
  // With one partition the slice sums nothing; its spectra pointer stays
  // inside the response all the same.
  delayLines(lines, block == kLastBlock ? 1 : 0, partitions > 1 ? 1 : 0, firstBin);
  const CudaLib::DelayLineSpan older{ringSlots, static_cast<unsigned>(partitions - 1), sliceBins(block),
                                     longPartitions.pitch};
  CudaLib::launchSumDelayLine(stream->handle, sumBlock, gridFor(older.bins, sumBlock),
                              spectrumSum.as<float2>(firstBin * sizeof(float2)), lines, pathCount, older,
                              kNormalise);
  if (block != kLastBlock) return;
  delayLines(lines, 0, 0, 0);
  const CudaLib::DelayLineSpan newest{ringSlots, 1, longPartitions.bins, longPartitions.pitch};
  CudaLib::launchSumDelayLine(stream->handle, sumBlock, gridFor(newest.bins, sumBlock), spectrumSum.as<float2>(),
                              lines, pathCount, newest, kNormalise, true);
  inverseFft.doC2R(spectrumSum.as<cufftComplex>(), outputBuffer.as<float>());
  input.keepHistory();
}

const float* LongPartitionConvolver::playingBlock(std::uint32_t block) const {
  return outputBuffer.as<float>(std::size_t{block} * partitionLength * sizeof(float));
}

}  // namespace IRLib
