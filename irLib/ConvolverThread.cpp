#include "irLib/ConvolverThread.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <system_error>

#include "diagnostics/Trace.h"
#include "gpu/Device.h"
#include "irLib/EngineConstants.h"
#include "irLib/MultichannelConvolver.h"
#include "irLib/ResponseLimits.h"
#include "irLib/WorkerPriority.h"

namespace IRLib {

namespace {

// Lets the next callback in at every return of process.
struct ProcessingExit {
  std::atomic<bool>& processing;
  ~ProcessingExit() { processing.store(false, std::memory_order_release); }
};

// The engine's own lines before this one say which resource or check failed.
constexpr const char* kNotPrepared = "not prepared on the device";
constexpr const char* kNoRingMemory = "no memory for the sample rings";
constexpr const char* kCancelled = "cancelled";
// A true-stereo response: paths LL, LR, RL, RR.
constexpr std::size_t kTrueStereoChannels = 4;

// The engine's state machine: the changes it makes, and no others.
bool isTransition(EngineState now, EngineState next) {
  switch (next) {
    case EngineState::unloaded:  // started, or a load refused
      return now == EngineState::stopped || now == EngineState::loading;
    case EngineState::loading:  // one request at a time, on a running worker
      return now == EngineState::unloaded || now == EngineState::loaded;
    case EngineState::loaded:
      return now == EngineState::loading;
    case EngineState::stopping:
      return now != EngineState::stopped && now != EngineState::stopping;
    case EngineState::stopped:  // the worker ended
      return now == EngineState::stopping;
  }
  return false;
}

// Engines made so far in this process: each one's blocks end at another
// host position than the previous one's (see blockOffset and
// longPartitionPhase).
std::atomic<std::uint32_t> enginesMade{0};
constexpr std::uint32_t kBlockOffsets = 8;
constexpr std::uint32_t kBlockOffsetStep = partitionLength / kBlockOffsets;
}  // namespace

CConvolverThread::CConvolverThread() : CConvolverThread(enginesMade.fetch_add(1, std::memory_order_relaxed)) {}

CConvolverThread::CConvolverThread(std::uint32_t engineIndex)
    : blockOffset(engineIndex % kBlockOffsets * kBlockOffsetStep),
      longPartitionPhase(engineIndex / kBlockOffsets % blocksPerLongPartition) {
  // Every level starts at unity, as the settings record's defaults do.
  for (std::atomic<float>& level : headLevels) level.store(1.0f, std::memory_order_relaxed);
}

CConvolverThread::~CConvolverThread() {
  // Before stateLock, which a running load holds: it stops at its next step.
  loadCancellation.cancel();
  TRACE_MSG("Destroying");
  {
    std::lock_guard<std::mutex> stateGuard(stateLock);
    changeState(EngineState::stopping);
  }
  wakeEvent.set();
  if (worker.joinable()) worker.join();
  TRACE_MSG("Destroy completed");
  // A requester woken by the worker's last answer may still be returning.
  std::lock_guard<std::mutex> requestersDone(requesterLock);
}

bool CConvolverThread::start() {
  if (worker.joinable()) return true;
  try {
    worker = std::thread([this] { execute(); });
  } catch (const std::system_error&) {
    return false;
  }
  std::lock_guard<std::mutex> stateGuard(stateLock);
  changeState(EngineState::unloaded);
  return true;
}

bool CConvolverThread::isRunning() const {
  const EngineState now = state.load(std::memory_order_acquire);
  return now != EngineState::stopped && now != EngineState::stopping;
}

bool CConvolverThread::changeState(EngineState next) {
  const EngineState now = state.load(std::memory_order_relaxed);
  if (!isTransition(now, next)) return false;
  if (now == EngineState::loading && next == EngineState::stopping) {
    // A request posted while the stop came in is answered, never left waiting.
    requestedPath.clear();
    loadSucceeded = false;
    loadDoneEvent.set();
  }
  state.store(next, std::memory_order_release);
  return true;
}

bool CConvolverThread::requestLoad(const std::string& path, std::int32_t device, bool zeroLatency) {
  if (path.empty()) return false;
  std::lock_guard<std::mutex> oneRequestAtATime(requesterLock);
  // Copied before the state changes: a copy that throws leaves no request.
  std::string pathCopy = path;
  {
    std::lock_guard<std::mutex> stateGuard(stateLock);
    if (!changeState(EngineState::loading)) return false;
    loadSucceeded = false;
    requestedPath.swap(pathCopy);
    requestedDevice = device;
    requestedZeroLatency = zeroLatency;
    loadDoneEvent.reset();
  }
  wakeEvent.set();
  loadDoneEvent.wait();
  std::lock_guard<std::mutex> stateGuard(stateLock);
  return loadSucceeded;
}

void CConvolverThread::postParameter(std::int32_t index, float value) {
  if (index < 0 || index >= kParameterCount) return;
  {
    std::lock_guard<PriorityInheritanceMutex> parameterGuard(parameterLock);
    parameterSlots[static_cast<std::size_t>(index)] = PendingParameter{value, true};
  }
  headLevels[static_cast<std::size_t>(index)].store(value, std::memory_order_relaxed);
  wakeEvent.set();
}

bool CConvolverThread::process(const float* const* inputs, float* const* outputs, std::uint32_t frames) {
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
    if (done < frames && inputRings.front()->available() >= engineBlock) wakeEvent.set();
  }
  const bool blockReady = inputRings.front()->available() >= engineBlock;
  bufferGuard.unlock();
  if (blockReady) wakeEvent.set();
  return true;
}

bool CConvolverThread::processWithHead(const float* const* inputs, float* const* outputs, std::uint32_t frames,
                                       std::unique_lock<PriorityInheritanceMutex>& bufferGuard) {
  const HeadLevels levels = currentHeadLevels();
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
    head->process(copies, pieceOutputs, piece, levels);
    // The device's part: the response after the head, delayed by exactly
    // the head's length, so it lands in place.
    if (inputTaken && !outputRings.empty() && waitForOutput(copies, piece, bufferGuard) && head) {
      for (std::size_t i = 0; i < outputRings.size(); ++i) outputRings[i]->readAdding(pieceOutputs[i], piece);
      if (inputRings.front()->available() >= engineBlock) wakeEvent.set();
    }
    done += piece;
  }
  return true;
}

bool CConvolverThread::waitForOutput(const float* const* inputs, std::uint32_t piece,
                                     std::unique_lock<PriorityInheritanceMutex>& bufferGuard) {
  std::uint32_t generation = ringGeneration;
  while (outputRings.front()->available() < piece) {
    // Part of process, and traced as such.
    TRACE_MSG_AS("IRLib::CConvolverThread::process", "No data available, have to wait...");
    waitCount.fetch_add(1, std::memory_order_relaxed);
    bufferGuard.unlock();
    wakeEvent.set();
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

bool CConvolverThread::writeInput(const float* const* pieceStarts, std::uint32_t frames) {
  for (const auto& ring : inputRings)
    if (ring->capacity() - ring->available() < frames) return false;
  for (std::size_t i = 0; i < inputRings.size(); ++i) inputRings[i]->write(pieceStarts[i], frames);
  return true;
}

HeadLevels CConvolverThread::currentHeadLevels() const {
  HeadLevels levels;
  levels.dry = headLevels[kDryVol].load(std::memory_order_relaxed);
  levels.wet = headLevels[kWetVol].load(std::memory_order_relaxed);
  levels.input = headLevels[kInVol].load(std::memory_order_relaxed);
  levels.output = headLevels[kOutVol].load(std::memory_order_relaxed);
  levels.wetScale = wetScale;
  return levels;
}

std::unique_ptr<MultichannelConvolver> CConvolverThread::newConvolver() const {
  auto made = std::make_unique<MultichannelConvolver>();
  made->setLongPartitionPhase(longPartitionPhase);
  return made;
}

void CConvolverThread::execute() {
  pthread_setname_np(pthread_self(), kWorkerThreadName);
  // Owned through a pointer: a host rate change swaps in another one.
  auto active = newConvolver();
  const bool realTime = enterWorkerPriority();
  if (!realTime) TRACE_MSG("No real-time priority for the worker; it runs at normal priority");
  for (;;) {
    wakeEvent.wait();
    {
      std::lock_guard<std::mutex> stateGuard(stateLock);
      if (state.load(std::memory_order_relaxed) == EngineState::stopping) break;
      if (state.load(std::memory_order_relaxed) == EngineState::loading) {
        TRACE_MSG("Attempting to load IR '" << requestedPath << "'");
        if (realTime) enterNormalPriority();
        runLoad(*active);
        if (realTime) enterWorkerPriority();
        TRACE_MSG("Load completed");
        loadDoneEvent.set();
      }
    }
    if (active->channelCount() == 0) {
      // A head alone has no device work; its levels come from headLevels.
      applyParameters(*active);
      continue;
    }
    followHostRate(active);
    processPendingBlock(*active);
    applyParameters(*active);
  }
  rateChange.abandon();
  freeBuffers();
  // An audio callback still waiting finds no rings and returns.
  outputReadyEvent.set();
  std::lock_guard<std::mutex> stateGuard(stateLock);
  changeState(EngineState::stopped);
}

void CConvolverThread::runLoad(MultichannelConvolver& convolver) {
  convolver.clear();
  rateChange.abandon();
  loadedSource.reset();
  // Taken, not copied: nothing here may allocate outside the try below.
  std::string path;
  path.swap(requestedPath);
  std::string reason;
  try {
    runLoadSteps(convolver, path, reason);
  } catch (const std::exception& error) {
    // Fits the string's own storage: naming it allocates nothing.
    reason = dynamic_cast<const std::bad_alloc*>(&error) != nullptr ? "out of memory" : "unexpected failure";
  } catch (...) {
    reason = "unexpected failure";
  }
  loadSucceeded = reason.empty();
  loadReason.swap(reason);
  changeState(loadSucceeded ? EngineState::loaded : EngineState::unloaded);
  if (loadSucceeded) return;
  TRACE_MSG("IR '" << path << "' refused: " << loadReason);
  loadedSource.reset();
  convolver.clear();
  freeBuffers();
  outputReadyEvent.set();
}

void CConvolverThread::runLoadSteps(MultichannelConvolver& convolver, const std::string& path, std::string& reason) {
  if (!selectDevice(requestedDevice)) {
    reason = "no CUDA device " + std::to_string(requestedDevice);
    return;
  }
  reason = loadCancellation.isCancelled() ? kCancelled : loadResponses(convolver, path, requestedZeroLatency);
}

std::string CConvolverThread::lastLoadReason() const {
  std::lock_guard<std::mutex> stateGuard(stateLock);
  return loadReason;
}

void CConvolverThread::setHostSampleRate(float rate) {
  const std::string refusal = hostRateRefusal(rate);
  if (!refusal.empty()) {
    TRACE_MSG("Refused a " << refusal << "; the engine keeps what it has");
    return;
  }
  hostSampleRate.store(static_cast<std::uint32_t>(std::lround(rate)), std::memory_order_release);
  wakeEvent.set();
}

bool CConvolverThread::selectDevice(std::int32_t device) {
  // A device this machine does not have fails the load instead of loading
  // on whatever device happens to be current.
  cudaDeviceProp record{};
  if (!CudaLib::Device::getDeviceProperties(device, record)) return false;
  CudaLib::Device selected(device);
  if (!selected.setActive()) return false;
  // Spinning instead of sleeping costs only processor time: the load goes on.
  CudaLib::Device::setDeviceFlags(cudaDeviceBlockingSync);
  return true;
}

std::string CConvolverThread::loadResponses(MultichannelConvolver& convolver, const std::string& path,
                                            bool zeroLatency) {
  headLoaded = false;
  std::string reason;
  auto source = std::make_shared<SourceResponse>();
  const std::uint32_t hostRate = hostSampleRate.load(std::memory_order_acquire);
  if (!readSourceResponse(path.c_str(), activeDeviceLimits(), hostRate, *source, reason, &loadCancellation))
    return reason;
  if (loadCancellation.isCancelled()) return kCancelled;
  // At the file's own rate a stereo or true-stereo file is the response as
  // read: the engine takes it without a second copy of what may be
  // hundreds of megabytes (a mono file's two paths are one copy each).
  const bool asRead = engineRate(*source, hostRate) == source->sampleRate && source->channels.size() != 1;
  std::vector<std::vector<float>> converted;
  if (!asRead && !prepareResponse(*source, hostRate, converted, reason, &loadCancellation)) return reason;
  if (loadCancellation.isCancelled()) return kCancelled;
  const std::vector<std::vector<float>>& channels = asRead ? source->channels : converted;
  if (zeroLatency) {
    reason = loadWithHead(convolver, channels);
    if (!reason.empty()) return reason;
  } else {
    convolver.setDryGain(postedDryLevel);
    if (!convolver.setImpulseResponses(channels)) return kNotPrepared;
    if (!setupBuffers(convolver, nullptr)) return kNoRingMemory;
  }
  const std::string note = conversionNote(*source, hostRate);
  if (!note.empty()) TRACE_MSG("IR '" << path << "' " << note);
  loadedRate = engineRate(*source, hostRate);
  attemptedRate = loadedRate;
  loadedDevice = requestedDevice;
  loadedWithHead = zeroLatency;
  loadedSource = std::move(source);
  return std::string();
}

std::string CConvolverThread::loadWithHead(MultichannelConvolver& convolver,
                                           const std::vector<std::vector<float>>& channels) {
  std::vector<HeadPath> headPaths;
  std::vector<std::vector<float>> tails;
  const bool trueStereo = channels.size() == kTrueStereoChannels;
  for (std::size_t c = 0; c < channels.size(); ++c) {
    const std::vector<float>& samples = channels[c];
    const auto split = samples.begin() + static_cast<std::ptrdiff_t>(std::min(samples.size(), headLength));
    // True stereo's paths in their order LL, LR, RL, RR: input c / 2 to output c % 2.
    const std::size_t input = trueStereo ? c / stereoChannels : c;
    const std::size_t output = trueStereo ? c % stereoChannels : c;
    headPaths.push_back(HeadPath{input, output, std::vector<float>(samples.begin(), split)});
    if (split != samples.end()) tails.emplace_back(split, samples.end());
  }
  auto newHead = std::make_unique<HeadConvolver>();
  if (!newHead->prepare(headPaths, stereoChannels)) return kNotPrepared;
  // The head mixes the dry signal without delay: the device adds only
  // the delayed tail.
  convolver.setDryGain(0.0f);
  headLoaded = true;
  if (!tails.empty() && !convolver.setImpulseResponses(tails)) return kNotPrepared;
  if (!setupBuffers(convolver, std::move(newHead))) return kNoRingMemory;
  return std::string();
}

void CConvolverThread::followHostRate(std::unique_ptr<MultichannelConvolver>& convolver) {
  if (!loadedSource) return;
  if (loadedWithHead) {
    followHostRateWithHead(convolver);
    return;
  }
  ConversionResult result;
  if (rateChange.takeResult(result)) swapInConversion(convolver, result);
  if (rateChange.isRunning()) return;
  const std::uint32_t hostRate = hostSampleRate.load(std::memory_order_acquire);
  const std::uint32_t wanted = engineRate(*loadedSource, hostRate);
  if (wanted == loadedRate || wanted == attemptedRate) return;
  attemptedRate = wanted;
  if (!rateChange.start(loadedSource, hostRate, loadedDevice, [this] { wakeEvent.set(); })) attemptedRate = loadedRate;
}

void CConvolverThread::followHostRateWithHead(std::unique_ptr<MultichannelConvolver>& convolver) {
  const std::uint32_t hostRate = hostSampleRate.load(std::memory_order_acquire);
  const std::uint32_t wanted = engineRate(*loadedSource, hostRate);
  if (wanted == loadedRate || wanted == attemptedRate) return;
  attemptedRate = wanted;
  // Head and tail change together, so the worker prepares both itself;
  // hosts change the rate while suspended, when no callback waits for it.
  std::string reason;
  std::vector<std::vector<float>> channels;
  auto prepared = newConvolver();
  prepared->setWetGain(convolver->getWetGain());
  prepared->setInputGain(convolver->getInputGain());
  prepared->setOutputGain(convolver->getOutputGain());
  if (prepareResponse(*loadedSource, hostRate, channels, reason, &loadCancellation))
    reason = loadWithHead(*prepared, channels);
  if (!reason.empty()) {
    TRACE_MSG("IR not converted to " << wanted << " Hz: " << reason);
    return;
  }
  convolver.swap(prepared);
  TRACE_MSG("IR " << conversionNote(*loadedSource, hostRate));
  loadedRate = wanted;
}

void CConvolverThread::swapInConversion(std::unique_ptr<MultichannelConvolver>& convolver, ConversionResult& result) {
  const std::uint32_t wanted = engineRate(*loadedSource, hostSampleRate.load(std::memory_order_acquire));
  if (result.rate != wanted) return;  // the host moved on: the next pass starts again
  if (!result.succeeded) {
    // The previous response keeps playing.
    TRACE_MSG("IR not converted to " << result.rate << " Hz: " << result.reason);
    return;
  }
  // The block boundary: the new response starts with silent history and
  // the levels the host set.
  MultichannelConvolver& prepared = *result.prepared;
  prepared.setLongPartitionPhase(longPartitionPhase);
  prepared.setDryGain(convolver->getDryGain());
  prepared.setWetGain(convolver->getWetGain());
  prepared.setInputGain(convolver->getInputGain());
  prepared.setOutputGain(convolver->getOutputGain());
  convolver.swap(result.prepared);
  TRACE_MSG("IR " << conversionNote(*loadedSource, result.rate));
  loadedRate = result.rate;
}

bool CConvolverThread::setupBuffers(const MultichannelConvolver& convolver, std::unique_ptr<HeadConvolver> newHead) {
  const std::uint32_t engineBlock = convolver.blockSize();
  const std::uint32_t capacity = ringBlocks * engineBlock;
  RingArray newInputs;
  RingArray newOutputs;
  try {
    for (std::size_t channel = 0; channel < convolver.channelCount(); ++channel) {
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
  RingArray oldInputs;
  RingArray oldOutputs;
  std::unique_ptr<HeadConvolver> oldHead;
  {
    std::lock_guard<PriorityInheritanceMutex> bufferGuard(bufferLock);
    oldInputs.swap(inputRings);
    oldOutputs.swap(outputRings);
    oldHead.swap(head);
    inputRings.swap(newInputs);
    outputRings.swap(newOutputs);
    head.swap(newHead);
    ++ringGeneration;
    blockSize.store(engineBlock, std::memory_order_relaxed);
    outputReadyEvent.set();
  }
  return true;
}

void CConvolverThread::freeBuffers() {
  RingArray oldInputs;
  RingArray oldOutputs;
  std::unique_ptr<HeadConvolver> oldHead;
  std::lock_guard<PriorityInheritanceMutex> bufferGuard(bufferLock);
  oldInputs.swap(inputRings);
  oldOutputs.swap(outputRings);
  oldHead.swap(head);
  ++ringGeneration;
}

void CConvolverThread::processPendingBlock(MultichannelConvolver& convolver) {
  std::unique_lock<PriorityInheritanceMutex> bufferGuard(bufferLock);
  const std::uint32_t engineBlock = blockSize.load(std::memory_order_relaxed);
  if (inputRings.empty() || inputRings.front()->available() < engineBlock) return;
  // Under bufferLock: a change posted before a block's input was complete
  // is always heard in that block.
  applyParameters(convolver);
  convolver.readInput(inputRings);
  bufferGuard.unlock();
  convolver.compute();
  blockMicros.store(convolver.getLastBlockMicros(), std::memory_order_relaxed);
  bufferGuard.lock();
  convolver.writeOutput(outputRings);
  outputReadyEvent.set();
  // One block per pass keeps loads and parameter changes between blocks;
  // another pass follows at once when more input is waiting.
  if (inputRings.front()->available() >= engineBlock) wakeEvent.set();
}

void CConvolverThread::applyParameters(MultichannelConvolver& convolver) {
  std::array<PendingParameter, kParameterCount> taken;
  {
    std::lock_guard<PriorityInheritanceMutex> parameterGuard(parameterLock);
    taken = parameterSlots;
    for (PendingParameter& slot : parameterSlots) slot.pending = false;
  }
  if (taken[kDryVol].pending) postedDryLevel = taken[kDryVol].value;
  if (taken[kDryVol].pending && !headLoaded) convolver.setDryGain(postedDryLevel);
  if (taken[kWetVol].pending) convolver.setWetGain(taken[kWetVol].value);
  if (taken[kInVol].pending) convolver.setInputGain(taken[kInVol].value);
  if (taken[kOutVol].pending) convolver.setOutputGain(taken[kOutVol].value);
}

}  // namespace IRLib
