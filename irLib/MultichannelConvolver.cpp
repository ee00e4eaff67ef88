#include "irLib/MultichannelConvolver.h"

#include <algorithm>
#include <utility>
#include <cmath>

#include "irLib/DeferredRelease.h"
#include "irLib/EngineConstants.h"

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
    if (!convolvers.back()->prepare(partitionCount, cancel)) return false;
  }
  Convolver& left = *convolvers[0];
  Convolver& right = *convolvers[1];
  crossFeed = paths.size() == kTrueStereoPaths;
  if (!crossFeed) {
    return left.addPath(left, paths[0].data(), paths[0].size(), cancel) &&
           right.addPath(right, paths[1].data(), paths[1].size(), cancel);
  }
  return left.addPath(left, paths[0].data(), paths[0].size(), cancel) &&
         right.addPath(left, paths[1].data(), paths[1].size(), cancel) &&
         left.addPath(right, paths[2].data(), paths[2].size(), cancel) &&
         right.addPath(right, paths[3].data(), paths[3].size(), cancel);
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
  for (const auto& convolver : convolvers) convolver->queueInput(block);
  for (const auto& convolver : convolvers) convolver->skipOutput(block);
  for (const auto& convolver : convolvers) convolver->fetchOutput();
}

void MultichannelConvolver::computeFrom(const float* const* channels) {
  copyInput(channels);
  compute();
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
