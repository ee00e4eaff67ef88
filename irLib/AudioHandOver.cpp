#include "irLib/AudioHandOver.h"

#include <algorithm>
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

AudioHandOver::AudioHandOver(std::uint32_t blockOffset, AutoResetEvent& wakeWorker, const MixLevelMailbox& levels,
                             std::atomic<std::uint32_t>& blockSize)
    : blockOffset(blockOffset), wakeWorker(wakeWorker), levels(levels), blockSize(blockSize) {}

bool AudioHandOver::process(const float* const* inputs, float* const* outputs, std::uint32_t frames) {
  // A host calling from two threads at once (a host bug, but real) gets the
  // pass-through on the second: interleaved, the two would hold more input
  // than the rings take, and wait for output of input that was dropped.
  if (processing.exchange(true, std::memory_order_acquire)) return false;
  const ProcessingExit leaving{processing};
  std::unique_lock<PriorityInheritanceMutex> bufferGuard(bufferLock);
  if (head) return processWithHead(inputs, outputs, frames, bufferGuard);
  if (outputRings.empty()) return false;
  const std::uint32_t engineBlock = blockSize.load(std::memory_order_relaxed);
  // Pieces of at most the priming length always find room in the input
  // rings and always get their output, whatever the host's block size.
  for (std::uint32_t done = 0; done < frames;) {
    const std::uint32_t piece = std::min(frames - done, maxPieceFrames);
    const float* pieceStarts[stereoChannels] = {inputs[0] + done, inputs[1] + done};
    // Output is awaited only for input the rings took.
    if (!writeInput(pieceStarts, piece) || !waitForOutput(pieceStarts, piece, bufferGuard)) return false;
    for (std::size_t i = 0; i < outputRings.size(); ++i) outputRings[i]->read(outputs[i] + done, piece);
    done += piece;
    if (done < frames && inputRings.front()->available() >= engineBlock) wakeWorker.set();
  }
  const bool blockReady = inputRings.front()->available() >= engineBlock;
  bufferGuard.unlock();
  if (blockReady) wakeWorker.set();
  return true;
}

bool AudioHandOver::processWithHead(const float* const* inputs, float* const* outputs, std::uint32_t frames,
                                    std::unique_lock<PriorityInheritanceMutex>& bufferGuard) {
  const MixLevels headLevels = levels.current();
  const std::uint32_t engineBlock = blockSize.load(std::memory_order_relaxed);
  float* copies[stereoChannels] = {pieceInputs.data(), pieceInputs.data() + maxPieceFrames};
  for (std::uint32_t done = 0; done < frames;) {
    const std::uint32_t piece = std::min(frames - done, maxPieceFrames);
    // A load that failed while this block waited took the head away: the
    // rest of the block passes through, as it does without a response.
    if (!head) {
      for (std::size_t c = 0; c < stereoChannels; ++c) std::copy_n(inputs[c] + done, frames - done, copies[c]);
      for (std::size_t c = 0; c < stereoChannels; ++c) std::copy_n(copies[c], frames - done, outputs[c] + done);
      return true;
    }
    for (std::size_t c = 0; c < stereoChannels; ++c) std::copy_n(inputs[c] + done, piece, copies[c]);
    const bool inputTaken = writeInput(copies, piece);
    float* pieceOutputs[stereoChannels] = {outputs[0] + done, outputs[1] + done};
    // An engaged wet path gets the wet alone (head and tail); the dry follows it.
    WetPath* const wetPath = headWetPath && headWetPath->beginBlock() ? headWetPath.get() : nullptr;
    const std::uint32_t generation = ringGeneration;
    MixLevels pieceLevels = headLevels;
    if (wetPath) pieceLevels.dry = 0.0f;
    head->process(copies, pieceOutputs, piece, pieceLevels);
    // The device's part: the response after the head, delayed by exactly
    // the head's length, so it lands in place.
    if (inputTaken && !outputRings.empty() && waitForOutput(copies, piece, bufferGuard) && head) {
      for (std::size_t i = 0; i < outputRings.size(); ++i) outputRings[i]->readAdding(pieceOutputs[i], piece);
      if (inputRings.front()->available() >= engineBlock) wakeWorker.set();
    }
    // A load that came in while this piece waited took the path away.
    const bool samePath = generation == ringGeneration;
    const float dryGain = headLevels.dry * headLevels.output;
    if (wetPath) {
      if (samePath) wetPath->process(pieceOutputs[0], pieceOutputs[1], piece);
      for (std::size_t c = 0; c < stereoChannels; ++c) addDry(pieceOutputs[c], copies[c], piece, dryGain, headLevels.input);
    } else if (headWetPath && samePath) {
      headWetPath->follow(pieceOutputs, copies, piece, dryGain, headLevels.input);
    }
    done += piece;
  }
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
    blockSize.store(engineBlock, std::memory_order_relaxed);
    outputReadyEvent.set();
  }
  // The old rings and head are freed here, outside the lock.
  return true;
}

void AudioHandOver::clear() {
  RingArray noInputs;
  RingArray noOutputs;
  std::unique_ptr<HeadConvolver> noHead;
  std::unique_ptr<WetPath> noWetPath;
  std::lock_guard<PriorityInheritanceMutex> bufferGuard(bufferLock);
  swapIn(noInputs, noOutputs, noHead, noWetPath);
}

void AudioHandOver::swapIn(RingArray& inputs, RingArray& outputs, std::unique_ptr<HeadConvolver>& newHead,
                           std::unique_ptr<WetPath>& newWetPath) {
  inputRings.swap(inputs);
  outputRings.swap(outputs);
  head.swap(newHead);
  headWetPath.swap(newWetPath);
  ++ringGeneration;
}

}  // namespace IRLib
