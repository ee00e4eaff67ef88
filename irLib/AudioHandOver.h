// IRLib::AudioHandOver: the sample rings between the host's audio callback
// and the engine's worker, and the zero-latency head that the callback runs
// itself.
//
// Thread contract:
// - process, processDryPath: the host's audio thread. Take only bufferLock,
//   copy and mix samples, never allocate; process traces and waits (without
//   time-out) only when the worker is late. A second call while one runs (a
//   host calling from two threads) answers false at once.
// - setReportedLatency: any thread (one atomic store).
// - install, clear, releaseWaiters, runPendingBlock, scheduleHead: the
//   engine's worker (install allocates the new rings before it takes
//   bufferLock; heads the audio thread retires are freed here, by the worker).
// - waitCount: any thread.
// The audio thread never holds bufferLock while it waits.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "irLib/AutoResetEvent.h"
#include "irLib/DryDelay.h"
#include "irLib/EngineConstants.h"
#include "irLib/HeadConvolver.h"
#include "irLib/InputHistory.h"
#include "irLib/LatencyMode.h"
#include "irLib/MixLevels.h"
#include "irLib/MultichannelConvolver.h"
#include "irLib/OutputMix.h"
#include "irLib/PriorityInheritanceMutex.h"
#include "irLib/SampleRing.h"
#include "irLib/SwapCrossfade.h"
#include "irLib/WetPath.h"

namespace IRLib {

class AudioHandOver {
 public:
  // blockOffset: samples of silence the input rings start with (see
  // CConvolverThread). The worker is woken through wakeWorker when a block's
  // input is complete; the head plays the levels of `levels`; the engine
  // block length is published in `blockSize`.
  AudioHandOver(std::uint32_t blockOffset, AutoResetEvent& wakeWorker, MixLevelMailbox& levels,
                std::atomic<std::uint32_t>& blockSize);
  AudioHandOver(const AudioHandOver&) = delete;
  AudioHandOver& operator=(const AudioHandOver&) = delete;

  // Moves frames samples per channel through the rings and the head, in
  // pieces of at most maxPieceFrames, and mixes them with the dry path (see
  // OutputMix). False, leaving the outputs to the caller, while nothing is
  // installed or while another call runs.
  bool process(const float* const* inputs, float* const* outputs, std::uint32_t frames);
  // The output without a response: the dry path alone, delayed by the
  // reported latency, through the same levels and delay as process, so the
  // dry signal goes on unbroken when a response comes or goes. False only
  // while another call runs.
  bool processDryPath(const float* const* inputs, float* const* outputs, std::uint32_t frames);
  // The latency the host was told: the dry path's delay while no head plays.
  void setReportedLatency(LatencyMode mode) { reportedLatency.store(mode, std::memory_order_relaxed); }

  // New primed rings for `channels` channels of engineBlock-sample blocks
  // (none for a head alone) and the head, or null; false (nothing changed)
  // when memory for the rings could not be had.
  // The response's wet path (pre-delay, cuts, width), or null, runs where
  // the levels meet the audio, for the head and the device's part together.
  bool install(std::size_t channels, std::uint32_t engineBlock, std::unique_ptr<HeadConvolver> head,
               std::unique_ptr<WetPath> wetPath = nullptr);
  // Another wet path for the rings and head that play (a new host rate).
  void replaceWetPath(std::unique_ptr<WetPath> wetPath);
  // The head of a response that takes over the rings that play (brought up
  // to their past), fed first with the head's last headLength samples of
  // input. With `crossfade` the audio thread fades it in over
  // kSwapCrossfadeFrames from the first sample of the next block the worker
  // computes, where the device's part fades too; else it takes over at the
  // audio thread's next sample. A head scheduled before that one started
  // replaces it.
  void scheduleHead(std::unique_ptr<HeadConvolver> next, bool crossfade);
  // No rings and no head: process answers false from the next call on.
  void clear();
  // Lets a callback waiting for output look again (it finds no rings after clear).
  void releaseWaiters() { outputReadyEvent.set(); }

  // One engine block through `convolver` when its input is complete, its
  // input kept in `history` (optional); with `fadingOut` the block is the
  // crossfade from that convolver (the response before a swap) to this one.
  // False when no block was complete. Frees the heads the audio thread retired.
  bool runPendingBlock(MultichannelConvolver& convolver, InputHistory* history = nullptr,
                       MultichannelConvolver* fadingOut = nullptr);

  std::uint32_t waitCount() const { return waits.load(std::memory_order_relaxed); }

 private:
  using RingArray = std::vector<std::unique_ptr<SampleRing>>;

  // The piece's wet (head and device's part, either null when not playing)
  // through the wet path into the mix; false when the path is bypassed and
  // the parts go to the mix as they are.
  bool shapeWet(const float* const* heads, const float* const* tails, std::uint32_t piece);
  // One call's samples, with the parts installed (none for the dry path alone).
  void render(const float* const* inputs, float* const* outputs, std::uint32_t frames, bool withParts,
              std::unique_lock<PriorityInheritanceMutex>& bufferGuard);
  // The dry delay and the mix start again when the rings were replaced.
  void restartOnNewRings();
  // The device's part of one piece into tailParts; false when it has none.
  bool readTail(float* const* pieceCopies, std::uint32_t piece,
                std::unique_lock<PriorityInheritanceMutex>& bufferGuard);
  // All channels' `frames` samples, or none when a ring has no room for them.
  bool writeInput(const float* const* pieceStarts, std::uint32_t frames);
  // Waits until the output rings hold `piece` samples; false when the rings
  // went away meanwhile. A load that replaced the rings gets `inputs` again.
  bool waitForOutput(const float* const* inputs, std::uint32_t piece,
                     std::unique_lock<PriorityInheritanceMutex>& bufferGuard);
  void swapIn(RingArray& inputs, RingArray& outputs, std::unique_ptr<HeadConvolver>& newHead,
              std::unique_ptr<WetPath>& newWetPath);

  // Heads between responses (the audio thread, under bufferLock): the
  // piece's head through the playing head, and through the incoming one
  // while it fades in.
  void playHead(const float* const* inputs, float* const* outputs, std::uint32_t frames);
  void beginHeadFade();
  void finishHeadFade();
  void primeHead(HeadConvolver& next);
  void rememberHeadInput(const float* const* inputs, std::uint32_t frames);
  void retireHead(std::unique_ptr<HeadConvolver> retired);
  // Worker, under bufferLock: every head waiting to be freed, into `heads`.
  using RetiredHeads = std::array<std::unique_ptr<HeadConvolver>, 4>;
  void takeHeadsToFree(RetiredHeads& heads);
  const std::uint32_t blockOffset;
  AutoResetEvent& wakeWorker;
  MixLevelMailbox& levels;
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
  std::unique_ptr<WetPath> wetPath;  // guarded by bufferLock, as head
  // A swap's head (guarded by bufferLock, as head): scheduled to start at
  // output sample scheduledAt of the rings, then fading in.
  std::unique_ptr<HeadConvolver> scheduledHead;
  std::uint64_t scheduledAt = 0;
  bool scheduledFades = false;
  std::unique_ptr<HeadConvolver> fadingInHead;
  std::uint32_t headFadePosition = 0;
  std::uint32_t headFadeLength = 0;
  RetiredHeads retiredHeads;
  // Engine blocks the worker computed on the rings (guarded by bufferLock),
  // and the output samples the audio thread read from them (its own).
  std::uint64_t blocksComputed = 0;
  std::uint64_t framesOut = 0;
  // Audio thread only: the head's last headLength samples of input, a ring
  // per channel, that a head taking over starts from; and the incoming
  // head's part while it fades in.
  std::vector<float> headHistory = std::vector<float>(stereoChannels * headLength);
  std::size_t headHistoryPosition = 0;
  std::vector<float> incomingParts = std::vector<float>(std::size_t{stereoChannels} * maxPieceFrames);
  const SwapCrossfade crossfade;
  // Audio thread only: each piece's input at the input level (so in-place
  // host buffers and a piece written again after a load both still have
  // it), its dry path, the head's and the device's parts, and the mix.
  std::vector<float> pieceInputs = std::vector<float>(std::size_t{stereoChannels} * maxPieceFrames);
  std::vector<float> dryParts = std::vector<float>(std::size_t{stereoChannels} * maxPieceFrames);
  std::vector<float> headParts = std::vector<float>(std::size_t{stereoChannels} * maxPieceFrames);
  std::vector<float> tailParts = std::vector<float>(std::size_t{stereoChannels} * maxPieceFrames);
  std::vector<float> wetParts = std::vector<float>(std::size_t{stereoChannels} * maxPieceFrames);
  DryDelay dryDelay;
  // The rings the dry delay's history belongs to: new rings start with
  // silence, and the dry path with them, so that dry and device stay aligned.
  std::uint32_t dryGeneration = 0;
  OutputMix mix;
  std::atomic<LatencyMode> reportedLatency{LatencyMode::engineBlocks};
  std::atomic<std::uint32_t> waits{0};
  std::atomic<bool> processing{false};  // a callback is inside process
};

}  // namespace IRLib
