#include "irLib/AudioHandOver.h"

#include <algorithm>
#include <utility>
#include <new>

#include "diagnostics/Trace.h"

namespace IRLib {

namespace {

// Lets the next callback in at every return of process.
struct ProcessingExit {
  std::atomic<bool>& processing;
  ~ProcessingExit() { processing.store(false, std::memory_order_release); }
};

}  // namespace

AudioHandOver::AudioHandOver(std::uint32_t blockOffset, AutoResetEvent& wakeWorker, MixLevelMailbox& levels,
                             std::atomic<std::uint32_t>& blockSize)
    : blockOffset(blockOffset), wakeWorker(wakeWorker), levels(levels), blockSize(blockSize) {}

bool AudioHandOver::process(const float* const* inputs, float* const* outputs, std::uint32_t frames) {
  // A host calling from two threads at once (a host bug, but real) gets the
  // pass-through on the second: interleaved, the two would hold more input
  // than the rings take, and wait for output of input that was dropped.
  if (processing.exchange(true, std::memory_order_acquire)) return false;
  const ProcessingExit leaving{processing};
  std::unique_lock<PriorityInheritanceMutex> bufferGuard(bufferLock);
  if (!head && outputRings.empty()) return false;
  render(inputs, outputs, frames, true, bufferGuard);
  return true;
}

bool AudioHandOver::processDryPath(const float* const* inputs, float* const* outputs, std::uint32_t frames) {
  if (processing.exchange(true, std::memory_order_acquire)) return false;
  const ProcessingExit leaving{processing};
  std::unique_lock<PriorityInheritanceMutex> bufferGuard(bufferLock);
  render(inputs, outputs, frames, false, bufferGuard);
  return true;
}

void AudioHandOver::render(const float* const* inputs, float* const* outputs, std::uint32_t frames, bool withParts,
                           std::unique_lock<PriorityInheritanceMutex>& bufferGuard) {
  restartOnNewRings();
  // The levels posted before this call are heard from its first sample.
  mix.takeLevels(levels);
  const std::size_t pitch = maxPieceFrames;
  float* copies[stereoChannels] = {pieceInputs.data(), pieceInputs.data() + pitch};
  float* dry[stereoChannels] = {dryParts.data(), dryParts.data() + pitch};
  float* heads[stereoChannels] = {headParts.data(), headParts.data() + pitch};
  float* tails[stereoChannels] = {tailParts.data(), tailParts.data() + pitch};
  for (std::uint32_t done = 0; done < frames;) {
    const std::uint32_t piece = std::min(frames - done, maxPieceFrames);
    const float* pieceStarts[stereoChannels] = {inputs[0] + done, inputs[1] + done};
    mix.applyInput(pieceStarts, copies, stereoChannels, piece);
    // The device's part first: a load that replaced the rings while it
    // waited begins its epoch with this piece, and so does the dry path.
    const bool tailPlays = withParts && readTail(copies, piece, bufferGuard);
    // A refused load cleared the engine while this call waited: from this
    // piece on the call plays the dry path alone, as every call does
    // without a response (starting again with the cleared rings' silence).
    if (withParts && !head && outputRings.empty()) withParts = false;
    restartOnNewRings();
    // The zero-latency head plays the dry signal undelayed; otherwise it
    // waits as long as the host was told.
    const bool zeroLatency = withParts ? head != nullptr
                                       : reportedLatency.load(std::memory_order_relaxed) == LatencyMode::zero;
    dryDelay.process(copies, dry, piece, zeroLatency ? 0 : kInitialDelay);
    const bool headPlays = withParts && head != nullptr;
    if (headPlays) playHead(copies, heads, piece);
    float* pieceOutputs[stereoChannels] = {outputs[0] + done, outputs[1] + done};
    const float* const* headPart = headPlays ? heads : nullptr;
    const float* const* tailPart = tailPlays ? tails : nullptr;
    if (shapeWet(headPart, tailPart, piece)) {
      const float* shaped[stereoChannels] = {wetParts.data(), wetParts.data() + pitch};
      mix.mix(dry, shaped, nullptr, pieceOutputs, stereoChannels, piece);
    } else {
      mix.mix(dry, headPart, tailPart, pieceOutputs, stereoChannels, piece);
    }
    if (tailPlays) framesOut += piece;
    done += piece;
  }
  if (!withParts || inputRings.empty()) return;
  const bool blockReady = inputRings.front()->available() >= blockSize.load(std::memory_order_relaxed);
  bufferGuard.unlock();
  if (blockReady) wakeWorker.set();
}

bool AudioHandOver::shapeWet(const float* const* heads, const float* const* tails, std::uint32_t piece) {
  if (!wetPath) return false;
  if (!wetPath->beginBlock()) {
    // Bypassed (every control at its default): the mix stays as it is, bit
    // for bit, while the path follows the wet to be ready when engaged.
    wetPath->followWet(heads, tails, piece);
    return false;
  }
  float* wet[stereoChannels] = {wetParts.data(), wetParts.data() + maxPieceFrames};
  for (std::size_t c = 0; c < stereoChannels; ++c)
    for (std::uint32_t n = 0; n < piece; ++n)
      wet[c][n] = (heads ? heads[c][n] : 0.0f) + (tails ? tails[c][n] : 0.0f);
  wetPath->process(wet[0], wet[1], piece);
  return true;
}

void AudioHandOver::restartOnNewRings() {
  if (dryGeneration == ringGeneration) return;
  // New rings start with silence, and the dry path with them, so that dry
  // and device stay aligned; no level steps in silence.
  dryDelay.clear();
  mix.restart();
  framesOut = 0;
  std::fill(headHistory.begin(), headHistory.end(), 0.0f);
  headHistoryPosition = 0;
  dryGeneration = ringGeneration;
}

bool AudioHandOver::readTail(float* const* pieceCopies, std::uint32_t piece,
                             std::unique_lock<PriorityInheritanceMutex>& bufferGuard) {
  if (outputRings.empty()) return false;
  // Output is awaited only for input the rings took. The device's part of
  // the response starts where the head's ends (or at its start without a
  // head), delayed by exactly the head's length, so it lands in place.
  if (!writeInput(pieceCopies, piece) || !waitForOutput(pieceCopies, piece, bufferGuard)) return false;
  float* tails[stereoChannels] = {tailParts.data(), tailParts.data() + maxPieceFrames};
  for (std::size_t i = 0; i < outputRings.size(); ++i) outputRings[i]->read(tails[i], piece);
  // The worker is woken once the call lets go of bufferLock (or before a
  // wait): woken here, it would only wait for the lock this call holds.
  return true;
}

bool AudioHandOver::waitForOutput(const float* const* inputs, std::uint32_t piece,
                                  std::unique_lock<PriorityInheritanceMutex>& bufferGuard) {
  std::uint32_t generation = ringGeneration;
  while (outputRings.front()->available() < piece) {
    // Part of the engine's process, and traced as such.
    TRACE_MSG_AS("IRLib::CConvolverThread::process", "No data available, have to wait...");
    waits.fetch_add(1, std::memory_order_relaxed);
    bufferGuard.unlock();
    wakeWorker.set();
    outputReadyEvent.wait();
    bufferGuard.lock();
    if (outputRings.empty()) return false;
    if (ringGeneration != generation) {
      // A load replaced the rings meanwhile: the new epoch begins with
      // this piece, whose input went to the old rings. Without it the new
      // rings would hand out more output than they got input: the latency
      // would shrink, and a deficit above one engine block would leave this
      // wait unanswered.
      if (!writeInput(inputs, piece)) return false;
      generation = ringGeneration;
    }
  }
  return true;
}

bool AudioHandOver::writeInput(const float* const* pieceStarts, std::uint32_t frames) {
  for (const auto& ring : inputRings)
    if (ring->capacity() - ring->available() < frames) return false;
  for (std::size_t i = 0; i < inputRings.size(); ++i) inputRings[i]->write(pieceStarts[i], frames);
  return true;
}

bool AudioHandOver::install(std::size_t channels, std::uint32_t engineBlock, std::unique_ptr<HeadConvolver> newHead,
                            std::unique_ptr<WetPath> newWetPath) {
  const std::uint32_t capacity = ringBlocks * engineBlock;
  RingArray newInputs;
  RingArray newOutputs;
  RetiredHeads headsToFree;
  std::unique_ptr<HeadConvolver> headsOfOldRings[2];
  try {
    for (std::size_t channel = 0; channel < channels; ++channel) {
      newInputs.push_back(std::make_unique<SampleRing>(capacity));
      newOutputs.push_back(std::make_unique<SampleRing>(capacity));
      // blockOffset samples of silence before the host's first sample move
      // the engine's block ends; as many fewer in the output keep the
      // latency at exactly primingBlocks blocks, and the worker still has
      // one engine block for each block.
      newInputs.back()->prime(blockOffset);
      newOutputs.back()->prime(primingBlocks * engineBlock - blockOffset);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  {
    std::lock_guard<PriorityInheritanceMutex> bufferGuard(bufferLock);
    swapIn(newInputs, newOutputs, newHead, newWetPath);
    takeHeadsToFree(headsToFree);
    headsOfOldRings[0] = std::move(scheduledHead);
    headsOfOldRings[1] = std::move(fadingInHead);
    blockSize.store(engineBlock, std::memory_order_relaxed);
    outputReadyEvent.set();
  }
  // The old rings and head are freed here, outside the lock.
  return true;
}

void AudioHandOver::replaceWetPath(std::unique_ptr<WetPath> newWetPath) {
  {
    std::lock_guard<PriorityInheritanceMutex> bufferGuard(bufferLock);
    wetPath.swap(newWetPath);
  }
  // The old path is freed here, outside the lock.
}

void AudioHandOver::clear() {
  RingArray noInputs;
  RingArray noOutputs;
  std::unique_ptr<HeadConvolver> noHead;
  std::unique_ptr<WetPath> noWetPath;
  RetiredHeads headsToFree;
  std::unique_ptr<HeadConvolver> headsOfOldRings[2];
  std::lock_guard<PriorityInheritanceMutex> bufferGuard(bufferLock);
  swapIn(noInputs, noOutputs, noHead, noWetPath);
  takeHeadsToFree(headsToFree);
  headsOfOldRings[0] = std::move(scheduledHead);
  headsOfOldRings[1] = std::move(fadingInHead);
}

void AudioHandOver::swapIn(RingArray& inputs, RingArray& outputs, std::unique_ptr<HeadConvolver>& newHead,
                           std::unique_ptr<WetPath>& newWetPath) {
  inputRings.swap(inputs);
  outputRings.swap(outputs);
  head.swap(newHead);
  wetPath.swap(newWetPath);
  ++ringGeneration;
  blocksComputed = 0;
}

bool AudioHandOver::runPendingBlock(MultichannelConvolver& convolver, InputHistory* history,
                                    MultichannelConvolver* fadingOut) {
  RetiredHeads headsToFree;  // freed after the lock
  std::unique_lock<PriorityInheritanceMutex> bufferGuard(bufferLock);
  takeHeadsToFree(headsToFree);
  const std::uint32_t engineBlock = blockSize.load(std::memory_order_relaxed);
  if (inputRings.empty() || inputRings.front()->available() < engineBlock) return false;
  convolver.readInput(inputRings);
  bufferGuard.unlock();
  const float* block[stereoChannels] = {convolver.inputBlock(0), convolver.inputBlock(1)};
  if (history != nullptr) history->append(block);
  if (fadingOut != nullptr) fadingOut->computeFrom(block);
  convolver.compute();
  if (fadingOut != nullptr) {
    for (std::size_t c = 0; c < convolver.channelCount(); ++c)
      crossfade.apply(fadingOut->outputBlock(c), convolver.outputBlock(c), engineBlock, 0);
  }
  bufferGuard.lock();
  convolver.writeOutput(outputRings);
  ++blocksComputed;
  outputReadyEvent.set();
  // One block per pass keeps loads and rate changes between blocks;
  // another pass follows at once when more input is waiting.
  if (inputRings.front()->available() >= engineBlock) wakeWorker.set();
  return true;
}

void AudioHandOver::scheduleHead(std::unique_ptr<HeadConvolver> next, bool fades) {
  std::unique_ptr<HeadConvolver> neverPlayed;  // freed after the lock
  std::lock_guard<PriorityInheritanceMutex> bufferGuard(bufferLock);
  neverPlayed = std::move(scheduledHead);
  scheduledHead = std::move(next);
  scheduledFades = fades;
  // Faded: from the output ring's sample where the next block's output
  // begins (the priming, then a block per block computed), with the device's
  // part. At once: from the audio thread's next sample (a new rate, after
  // which the host's audio begins anew).
  const std::uint64_t engineBlock = blockSize.load(std::memory_order_relaxed);
  scheduledAt = fades ? primingBlocks * engineBlock - blockOffset + blocksComputed * engineBlock : 0;
}

void AudioHandOver::takeHeadsToFree(RetiredHeads& heads) {
  for (std::size_t i = 0; i < retiredHeads.size(); ++i) heads[i] = std::move(retiredHeads[i]);
}

void AudioHandOver::playHead(const float* const* inputs, float* const* outputs, std::uint32_t frames) {
  // The head adds only its convolved part: the dry signal is the mix's.
  const MixLevels wetOnly{0.0f, 1.0f, 1.0f, 1.0f};
  for (std::uint32_t done = 0; done < frames;) {
    const std::uint64_t now = framesOut + done;
    if (scheduledHead && scheduledAt <= now) beginHeadFade();
    std::uint32_t stretch = frames - done;
    if (scheduledHead) stretch = static_cast<std::uint32_t>(std::min<std::uint64_t>(stretch, scheduledAt - now));
    if (fadingInHead) stretch = std::min(stretch, headFadeLength - headFadePosition);
    const float* in[stereoChannels] = {inputs[0] + done, inputs[1] + done};
    float* out[stereoChannels] = {outputs[0] + done, outputs[1] + done};
    head->process(in, out, stretch, wetOnly);
    if (fadingInHead) {
      float* incoming[stereoChannels] = {incomingParts.data(), incomingParts.data() + maxPieceFrames};
      fadingInHead->process(in, incoming, stretch, wetOnly);
      // The new head's part is the one kept: the fade moves from the old one to it.
      for (std::size_t c = 0; c < stereoChannels; ++c) {
        crossfade.apply(out[c], incoming[c], stretch, headFadePosition);
        std::copy(incoming[c], incoming[c] + stretch, out[c]);
      }
      headFadePosition += stretch;
      if (headFadePosition == headFadeLength) finishHeadFade();
    }
    rememberHeadInput(in, stretch);
    done += stretch;
  }
}

void AudioHandOver::beginHeadFade() {
  // A fade under way ends at once: the newer head takes over from it.
  if (fadingInHead) finishHeadFade();
  primeHead(*scheduledHead);
  fadingInHead = std::move(scheduledHead);
  headFadePosition = 0;
  headFadeLength = scheduledFades ? kSwapCrossfadeFrames : 0;
  if (headFadeLength == 0) finishHeadFade();
}

void AudioHandOver::finishHeadFade() {
  retireHead(std::move(head));
  head = std::move(fadingInHead);
}

void AudioHandOver::primeHead(HeadConvolver& next) {
  // Oldest first: from the ring's position to its end, then from its start.
  // The output is the past's, which the old head played.
  const MixLevels wetOnly{0.0f, 1.0f, 1.0f, 1.0f};
  float* discarded[stereoChannels] = {incomingParts.data(), incomingParts.data() + maxPieceFrames};
  for (const auto& [from, count] : {std::pair<std::size_t, std::size_t>{headHistoryPosition,
                                                                         headLength - headHistoryPosition},
                                    std::pair<std::size_t, std::size_t>{0, headHistoryPosition}}) {
    if (count == 0) continue;
    const float* past[stereoChannels] = {headHistory.data() + from, headHistory.data() + headLength + from};
    next.process(past, discarded, static_cast<std::uint32_t>(count), wetOnly);
  }
}

void AudioHandOver::rememberHeadInput(const float* const* inputs, std::uint32_t frames) {
  for (std::uint32_t n = 0; n < frames;) {
    const std::size_t run = std::min<std::size_t>(frames - n, headLength - headHistoryPosition);
    for (std::size_t c = 0; c < stereoChannels; ++c)
      std::copy(inputs[c] + n, inputs[c] + n + run, headHistory.data() + c * headLength + headHistoryPosition);
    headHistoryPosition = (headHistoryPosition + run) % headLength;
    n += static_cast<std::uint32_t>(run);
  }
}

void AudioHandOver::retireHead(std::unique_ptr<HeadConvolver> retired) {
  for (auto& slot : retiredHeads) {
    if (!slot) {
      slot = std::move(retired);
      return;
    }
  }
  // Not reached: the worker empties the slots every block, and a head
  // retires at most once per swap it schedules. Freed here if it were.
}

}  // namespace IRLib
