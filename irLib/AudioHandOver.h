// IRLib::AudioHandOver: the sample rings between the host's audio callback
// and the engine's worker, and the zero-latency head that the callback runs
// itself.
//
// Thread contract:
// - process: the host's audio thread. Takes only bufferLock, copies samples,
//   never allocates; it traces and waits (without time-out) only when the
//   worker is late or loading. A second call while one runs (a host calling
//   from two threads) answers false at once.
// - install, clear, releaseWaiters, runPendingBlock: the engine's worker
//   (install allocates the new rings before it takes bufferLock).
// - waitCount: any thread.
// The audio thread never holds bufferLock while it waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "irLib/AutoResetEvent.h"
#include "irLib/EngineConstants.h"
#include "irLib/HeadConvolver.h"
#include "irLib/MixLevels.h"
#include "irLib/MultichannelConvolver.h"
#include "irLib/PriorityInheritanceMutex.h"
#include "irLib/SampleRing.h"
#include "irLib/WetPath.h"

namespace IRLib {

class AudioHandOver {
 public:
  // blockOffset: samples of silence the input rings start with (see
  // CConvolverThread). The worker is woken through wakeWorker when a block's
  // input is complete; the head plays the levels of `levels`; the engine
  // block length is published in `blockSize`.
  AudioHandOver(std::uint32_t blockOffset, AutoResetEvent& wakeWorker, const MixLevelMailbox& levels,
                std::atomic<std::uint32_t>& blockSize);
  AudioHandOver(const AudioHandOver&) = delete;
  AudioHandOver& operator=(const AudioHandOver&) = delete;

  // Moves frames samples per channel through the rings, in pieces of at most
  // maxPieceFrames. False, leaving the outputs to the caller, while nothing
  // is installed, while another call runs, or when the input rings had no
  // room for a piece.
  bool process(const float* const* inputs, float* const* outputs, std::uint32_t frames);

  // New primed rings for `channels` channels of engineBlock-sample blocks
  // (none for a head alone) and the head, or null, with the wet path of
  // its mix; false (nothing changed) when memory for the rings could not be had.
  bool install(std::size_t channels, std::uint32_t engineBlock, std::unique_ptr<HeadConvolver> head,
               std::unique_ptr<WetPath> headWetPath = nullptr);
  // No rings and no head: process answers false from the next call on.
  void clear();
  // Lets a callback waiting for output look again (it finds no rings after clear).
  void releaseWaiters() { outputReadyEvent.set(); }

  // One engine block through `convolver` when its input is complete;
  // beforeBlock() runs under bufferLock just before the input is read, so a
  // level change posted before a block's input was complete is heard in
  // that block.
  template <typename BeforeBlock>
  void runPendingBlock(MultichannelConvolver& convolver, BeforeBlock&& beforeBlock);

  std::uint32_t waitCount() const { return waits.load(std::memory_order_relaxed); }

 private:
  using RingArray = std::vector<std::unique_ptr<SampleRing>>;

  bool processWithHead(const float* const* inputs, float* const* outputs, std::uint32_t frames,
                       std::unique_lock<PriorityInheritanceMutex>& bufferGuard);
  // All channels' `frames` samples, or none when a ring has no room for them.
  bool writeInput(const float* const* pieceStarts, std::uint32_t frames);
  // Waits until the output rings hold `piece` samples; false when the rings
  // went away meanwhile. A load that replaced the rings gets `inputs` again.
  bool waitForOutput(const float* const* inputs, std::uint32_t piece,
                     std::unique_lock<PriorityInheritanceMutex>& bufferGuard);
  void swapIn(RingArray& inputs, RingArray& outputs, std::unique_ptr<HeadConvolver>& newHead,
              std::unique_ptr<WetPath>& newWetPath);

  const std::uint32_t blockOffset;
  AutoResetEvent& wakeWorker;
  const MixLevelMailbox& levels;
  std::atomic<std::uint32_t>& blockSize;
  // Shared with the audio thread: see PriorityInheritanceMutex.
  PriorityInheritanceMutex bufferLock;
  AutoResetEvent outputReadyEvent;
  RingArray inputRings;
  RingArray outputRings;
  // Counts ring replacements (guarded by bufferLock): a callback that waited
  // across a load knows its piece's input went to the rings of before.
  std::uint32_t ringGeneration = 0;
  // The zero-delay head of the loaded response, or null; guarded by bufferLock.
  std::unique_ptr<HeadConvolver> head;
  std::unique_ptr<WetPath> headWetPath;  // guarded by bufferLock, as head
  // The head's copy of each piece's input, so in-place host buffers and a
  // piece written again after a load both still have it.
  std::vector<float> pieceInputs = std::vector<float>(std::size_t{stereoChannels} * maxPieceFrames);
  std::atomic<std::uint32_t> waits{0};
  std::atomic<bool> processing{false};  // a callback is inside process
};

template <typename BeforeBlock>
void AudioHandOver::runPendingBlock(MultichannelConvolver& convolver, BeforeBlock&& beforeBlock) {
  std::unique_lock<PriorityInheritanceMutex> bufferGuard(bufferLock);
  const std::uint32_t engineBlock = blockSize.load(std::memory_order_relaxed);
  if (inputRings.empty() || inputRings.front()->available() < engineBlock) return;
  beforeBlock();
  convolver.readInput(inputRings);
  bufferGuard.unlock();
  convolver.compute();
  bufferGuard.lock();
  convolver.writeOutput(outputRings);
  outputReadyEvent.set();
  // One block per pass keeps loads and level changes between blocks;
  // another pass follows at once when more input is waiting.
  if (inputRings.front()->available() >= engineBlock) wakeWorker.set();
}

}  // namespace IRLib
