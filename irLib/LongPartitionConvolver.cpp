#include "irLib/LongPartitionConvolver.h"

#include <algorithm>
#include <utility>

#include "irLib/DeferredRelease.h"
#include "irLib/EngineConstants.h"

namespace IRLib {

namespace {

constexpr std::uint32_t kLastBlock = blocksPerLongPartition - 1;
// A pair's sum runs in a slice of bins in each of its engine blocks; the
// last slice also takes the Nyquist bin.
constexpr std::uint32_t kSlices = 2 * blocksPerLongPartition;
constexpr std::uint32_t kSliceBins = longPartitions.bins / kSlices;
// 1/transform undoes the unnormalised transform pair.
constexpr float kNormalise = 1.0f / static_cast<float>(longPartitions.transform);

std::uint32_t sliceBins(std::uint32_t slice) {
  return slice == kSlices - 1 ? longPartitions.bins - (kSlices - 1) * kSliceBins : kSliceBins;
}

dim3 gridFor(std::uint32_t bins, dim3 block) { return dim3((bins + block.x - 1) / block.x, 1, 1); }

}  // namespace

LongPartitionConvolver::LongPartitionConvolver(const CudaLib::Stream& owner)
    : input(owner),
      stream(&owner),
      sums(owner.handle),
      outputBuffer(owner.handle) {}

LongPartitionConvolver::~LongPartitionConvolver() {
  paths.clear();
  inverseFft.destroy();
}

bool LongPartitionConvolver::prepare(std::size_t partitionCount, dim3 grid, dim3 block,
                                     const CancellationToken* cancel) {
  paths.clear();
  partitions = partitionCount;
  sumBlock = block;
  if (partitionCount == 0) return false;
  // One ring slot more than partitions: the last block's transform fills
  // the slot that no slice of that partition reads.
  if (!input.prepare(longPartitions, partitionCount + 1, grid, block, cancel)) return false;
  if (!inverseFft.create(longPartitions.transform, true, *stream)) return false;
  secondOfPair = false;
  if (!sums.prepare(longPartitions.pitchBytes())) return false;
  return outputBuffer.ensureSize(std::size_t{longPartitions.transform} * sizeof(float)) && outputBuffer.setAsync(0);
}

bool LongPartitionConvolver::addPath(const ConvolverInput& source, const float* samples, std::size_t count,
                                     const CancellationToken* cancel) {
  if (source.partitionCount() != partitions + 1 || partitions == 0) return false;
  // A silent path is one silent sample.
  static const float silence = 0.0f;
  Path path{&source, std::make_unique<ImpulseResponse>(*stream)};
  if (!path.response->create(count == 0 ? &silence : samples, std::max<std::size_t>(count, 1), partitions,
                             longPartitions, cancel)) {
    // Stopped: its spectra are freed after the load has answered.
    if (wasCancelled(cancel)) DeferredRelease::shared().take(std::move(path.response));
    return false;
  }
  paths.push_back(std::move(path));
  return true;
}

void LongPartitionConvolver::queueInput(const ConvolverInput& shortInput, std::uint32_t block) {
  input.queueSubBlock(shortInput, block);
  if (block == kLastBlock) input.queueTransform();
}

void LongPartitionConvolver::delayLines(DelayLinePath* lines, std::size_t skip,
                                        std::size_t firstPartition, std::uint32_t firstBin) const {
  for (std::size_t p = 0; p < paths.size(); ++p)
    lines[p] = paths[p].source->pathThrough(*paths[p].response, skip, firstPartition, firstBin);
}

void LongPartitionConvolver::queueOutput(std::uint32_t block) {
  if (paths.empty()) return;
  DelayLinePath lines[2];
  const auto pathCount = static_cast<unsigned>(paths.size());
  const auto ringSlots = static_cast<unsigned>(partitions + 1);
  // The slice: with the pair's first partition n (its input spectrum the
  // newest at the end of the first long partition), the products of
  // spectra n - 1 - i with partitions i + 2 (for n + 1's result) and i + 3
  // (for n + 2's); spectrum n - 1 is the newest before the pair, one or two
  // older once the pair's partitions have their transforms.
  const std::uint32_t slice = (secondOfPair ? blocksPerLongPartition : 0) + block;
  const std::uint32_t firstBin = slice * kSliceBins;
  const std::size_t older = (secondOfPair ? 1 : 0) + (block == kLastBlock ? 1 : 0);
  const std::size_t pairPartitions = partitions > 2 ? partitions - 2 : 0;
  // Without older partitions the pair sums nothing; its spectra pointer
  // stays inside the response all the same.
  delayLines(lines, older, pairPartitions > 0 ? 2 : 0, firstBin);
  const DelayLineSpan pairSpan{ringSlots, static_cast<unsigned>(pairPartitions), sliceBins(slice),
                                        longPartitions.pitch};
  launchSumDelayLinePair(stream->handle, sumBlock, gridFor(pairSpan.bins, sumBlock),
                                  sums.first().as<float2>(firstBin * sizeof(float2)),
                                  sums.second(true).as<float2>(firstBin * sizeof(float2)), lines, pathCount, pairSpan,
                                  kNormalise);
  if (block != kLastBlock) return;
  // The newest terms: at the end of the pair's first partition the
  // previous pair's second result takes its last three spectra (the newest
  // just transformed), at the end of the second partition this pair's first
  // result its last two.
  CudaLib::Memory& result = secondOfPair ? sums.first() : sums.second(false);
  const std::size_t newestTerms = std::min<std::size_t>(secondOfPair ? 2 : 3, partitions);
  delayLines(lines, 0, 0, 0);
  const DelayLineSpan newest{ringSlots, static_cast<unsigned>(newestTerms), longPartitions.bins,
                                      longPartitions.pitch};
  launchSumDelayLine(stream->handle, sumBlock, gridFor(newest.bins, sumBlock), result.as<float2>(), lines,
                              pathCount, newest, kNormalise, true);
  inverseFft.doC2R(result.as<cufftComplex>(), outputBuffer.as<float>());
  input.keepHistory();
  if (secondOfPair) sums.nextPair();
  secondOfPair = !secondOfPair;
}

void LongPartitionConvolver::skipOutput(std::uint32_t block) {
  if (paths.empty() || block != kLastBlock) return;
  input.keepHistory();
  if (secondOfPair) sums.nextPair();
  secondOfPair = !secondOfPair;
}

const float* LongPartitionConvolver::playingBlock(std::uint32_t block) const {
  return outputBuffer.as<float>(std::size_t{block} * partitionLength * sizeof(float));
}

}  // namespace IRLib
