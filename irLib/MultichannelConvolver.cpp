#include "irLib/MultichannelConvolver.h"

#include <algorithm>
#include <utility>
#include <cmath>

#include "gpu/Device.h"
#include "irLib/DeferredRelease.h"
#include "irLib/EngineConstants.h"
#include "irLib/ParallelJobs.h"

namespace IRLib {

namespace {

constexpr std::size_t kStereo = 2;
constexpr std::size_t kStereoPaths = 2;
constexpr std::size_t kTrueStereoPaths = 4;

}  // namespace

MultichannelConvolver::MultichannelConvolver() = default;

MultichannelConvolver::~MultichannelConvolver() { clear(); }

void MultichannelConvolver::clear() {
  convolvers.clear();
  crossFeed = false;
  longPartitionBlock = longPartitionPhase;
}

void MultichannelConvolver::setLongPartitionPhase(std::uint32_t phase) {
  longPartitionPhase = phase % blocksPerLongPartition;
  longPartitionBlock = longPartitionPhase;
}

bool MultichannelConvolver::setImpulseResponses(const std::vector<std::vector<float>>& paths,
                                                const CancellationToken* cancel) {
  clear();
  // Never keep a convolver that would copy or launch through missing or
  // undersized buffers.
  if (!buildConvolvers(paths, cancel)) {
    // Stopped: what it made is freed after the load has answered.
    if (wasCancelled(cancel)) DeferredRelease::shared().take(std::move(convolvers));
    clear();
    return false;
  }
  return true;
}

bool MultichannelConvolver::buildConvolvers(const std::vector<std::vector<float>>& paths,
                                            const CancellationToken* cancel) {
  if (paths.size() != kStereoPaths && paths.size() != kTrueStereoPaths) return false;
  std::size_t longest = 0;
  for (const std::vector<float>& path : paths) {
    if (path.empty()) return false;
    longest = std::max(longest, path.size());
  }
  const std::size_t partitionCount = (longest + partitionLength - 1) / partitionLength;
  for (std::size_t channel = 0; channel < kStereo; ++channel) {
    convolvers.push_back(std::make_unique<Convolver>());
    applyGains(*convolvers.back());
  }
  // Each output channel's buffers, then its partitions, on a thread of its
  // own, all on the caller's device, each queued on its channel's stream:
  // the channels' work runs side by side. A path reads its source's
  // partition counts: every channel is prepared before any path is added.
  const int device = CudaLib::Device().index;
  const bool prepared = runInParallel(kStereo, [&](std::size_t output) {
    if (output != 0 && !CudaLib::Device(device).setActive()) return false;
    return convolvers[output]->prepare(partitionCount, cancel);
  });
  if (!prepared) return false;
  crossFeed = paths.size() == kTrueStereoPaths;
  // True stereo's paths in their order LL, LR, RL, RR: path p from input
  // p / 2 to output p % 2.
  return runInParallel(kStereo, [&](std::size_t output) {
    if (output != 0 && !CudaLib::Device(device).setActive()) return false;
    Convolver& convolver = *convolvers[output];
    for (std::size_t p = output; p < paths.size(); p += kStereo) {
      const Convolver& source = crossFeed ? *convolvers[p / kStereo] : convolver;
      if (!convolver.addPath(source, paths[p].data(), paths[p].size(), cancel)) return false;
    }
    return true;
  });
}

void MultichannelConvolver::applyGains(Convolver& convolver) const {
  convolver.dryGain = dryGain;
  convolver.wetGain = wetGain;
  convolver.inputGain = inputGain;
  convolver.outputGain = outputGain;
}

void MultichannelConvolver::readInput(std::vector<std::unique_ptr<SampleRing>>& inputRings) {
  blockStartMicros = timer.getMicroseconds();
  const std::size_t channels = std::min(convolvers.size(), inputRings.size());
  for (std::size_t i = 0; i < channels; ++i) {
    inputRings[i]->read(convolvers[i]->hostInputBlock(), convolvers[i]->blockSize);
  }
}

std::uint32_t MultichannelConvolver::takeBlock() {
  const std::uint32_t block = longPartitionBlock;
  longPartitionBlock = (longPartitionBlock + 1) % blocksPerLongPartition;
  return block;
}

void MultichannelConvolver::continueAtBlock(std::uint64_t block) {
  longPartitionBlock = static_cast<std::uint32_t>((longPartitionPhase + block) % blocksPerLongPartition);
}

void MultichannelConvolver::copyInput(const float* const* channels) {
  for (std::size_t i = 0; i < convolvers.size(); ++i)
    std::copy(channels[i], channels[i] + convolvers[i]->blockSize, convolvers[i]->hostInputBlock());
}

void MultichannelConvolver::absorb(const float* const* channels) {
  copyInput(channels);
  const std::uint32_t block = takeBlock();
  for (const auto& convolver : convolvers) convolver->absorbInput(block);
  for (const auto& convolver : convolvers) convolver->fetchOutput();
}

bool MultichannelConvolver::absorbBlocks(std::size_t count,
                                         const std::function<const float*(std::size_t, std::size_t)>& blockAt) {
  const std::uint32_t firstBlock = longPartitionBlock;
  // Absorbing reads no other channel's ring: the channels need not meet.
  const int device = CudaLib::Device().index;
  const bool absorbed = runInParallel(convolvers.size(), [&](std::size_t channel) {
    if (channel != 0 && !CudaLib::Device(device).setActive()) return false;
    Convolver& convolver = *convolvers[channel];
    for (std::size_t i = 0; i < count; ++i) {
      const float* samples = blockAt(i, channel);
      std::copy(samples, samples + convolver.blockSize, convolver.hostInputBlock());
      convolver.absorbInput(static_cast<std::uint32_t>((firstBlock + i) % blocksPerLongPartition));
      // The page-locked input block is filled again next.
      convolver.fetchOutput();
    }
    return true;
  });
  longPartitionBlock = static_cast<std::uint32_t>((firstBlock + count) % blocksPerLongPartition);
  return absorbed;
}

void MultichannelConvolver::computeFrom(const float* const* channels) {
  copyInput(channels);
  compute();
}

bool MultichannelConvolver::computeBlocks(std::size_t count,
                                          const std::function<const float*(std::size_t, std::size_t)>& blockAt) {
  if (crossFeed) {
    // Every block's sums wait for both inputs' transforms: one thread.
    for (std::size_t i = 0; i < count; ++i) {
      const float* channels[kStereo] = {blockAt(i, 0), blockAt(i, 1)};
      computeFrom(channels);
    }
    return true;
  }
  const std::uint32_t firstBlock = longPartitionBlock;
  const int device = CudaLib::Device().index;
  const bool computed = runInParallel(convolvers.size(), [&](std::size_t channel) {
    if (channel != 0 && !CudaLib::Device(device).setActive()) return false;
    Convolver& convolver = *convolvers[channel];
    for (std::size_t i = 0; i < count; ++i) {
      const float* samples = blockAt(i, channel);
      std::copy(samples, samples + convolver.blockSize, convolver.hostInputBlock());
      const auto block = static_cast<std::uint32_t>((firstBlock + i) % blocksPerLongPartition);
      convolver.queueInput(block);
      convolver.queueOutput(block);
      convolver.fetchOutput();
    }
    return true;
  });
  longPartitionBlock = static_cast<std::uint32_t>((firstBlock + count) % blocksPerLongPartition);
  return computed;
}

void MultichannelConvolver::compute() {
  const std::uint32_t block = takeBlock();
  for (const auto& convolver : convolvers) convolver->queueInput(block);
  // A path from the other channel's input reads a ring its own stream
  // wrote: wait for both inputs' transforms before any sum is queued.
  if (crossFeed) {
    for (const auto& convolver : convolvers) convolver->stream.synchronize();
  }
  for (const auto& convolver : convolvers) convolver->queueOutput(block);
  for (const auto& convolver : convolvers) convolver->fetchOutput();
}

void MultichannelConvolver::writeOutput(std::vector<std::unique_ptr<SampleRing>>& outputRings) {
  const std::size_t channels = std::min(convolvers.size(), outputRings.size());
  for (std::size_t i = 0; i < channels; ++i) {
    outputRings[i]->write(convolvers[i]->hostOutput, convolvers[i]->blockSize);
  }
  lastBlockMicros = timer.getMicroseconds() - blockStartMicros;
}

void MultichannelConvolver::setDryGain(float value) {
  dryGain = value;
  for (const auto& convolver : convolvers) convolver->dryGain = value;
}

void MultichannelConvolver::setWetGain(float value) {
  wetGain = value;
  for (const auto& convolver : convolvers) convolver->wetGain = value;
}

void MultichannelConvolver::setInputGain(float value) {
  inputGain = value;
  for (const auto& convolver : convolvers) convolver->inputGain = value;
}

void MultichannelConvolver::setOutputGain(float value) {
  outputGain = value;
  for (const auto& convolver : convolvers) convolver->outputGain = value;
}

}  // namespace IRLib
