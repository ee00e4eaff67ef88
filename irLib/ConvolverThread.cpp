#include "irLib/ConvolverThread.h"

#include <pthread.h>

#include <cmath>
#include <exception>
#include <new>
#include <system_error>
#include <utility>

#include "diagnostics/Trace.h"
#include "irLib/EngineConstants.h"
#include "irLib/ResponseLimits.h"
#include "irLib/WorkerPriority.h"

namespace IRLib {

namespace {

constexpr const char* kNoRingMemory = "no memory for the sample rings";

// The engine's state machine: the changes it makes, and no others.
bool isTransition(WorkerState now, WorkerState next) {
  switch (next) {
    case WorkerState::unloaded:  // started, or a load refused
      return now == WorkerState::stopped || now == WorkerState::loading;
    case WorkerState::loading:  // one request at a time, on a running worker
      return now == WorkerState::unloaded || now == WorkerState::loaded;
    case WorkerState::loaded:
      return now == WorkerState::loading;
    case WorkerState::stopping:
      return now != WorkerState::stopped && now != WorkerState::stopping;
    case WorkerState::stopped:  // the worker ended
      return now == WorkerState::stopping;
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
      longPartitionPhase(engineIndex / kBlockOffsets % blocksPerLongPartition),
      handOver(blockOffset, wakeEvent, levelMailbox, blockSize),
      builder(longPartitionPhase, shapingMailbox) {}

CConvolverThread::~CConvolverThread() {
  // Before stateLock, which a running load holds: it stops at its next step.
  loadCancellation.cancel();
  TRACE_MSG("Destroying");
  {
    std::lock_guard<std::mutex> stateGuard(stateLock);
    changeState(WorkerState::stopping);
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
  changeState(WorkerState::unloaded);
  return true;
}

bool CConvolverThread::isRunning() const {
  const WorkerState now = state.load(std::memory_order_acquire);
  return now != WorkerState::stopped && now != WorkerState::stopping;
}

bool CConvolverThread::changeState(WorkerState next) {
  const WorkerState now = state.load(std::memory_order_relaxed);
  if (!isTransition(now, next)) return false;
  if (now == WorkerState::loading && next == WorkerState::stopping) {
    // A request posted while the stop came in is answered, never left waiting.
    requestedPath.clear();
    loadSucceeded = false;
    loadDoneEvent.set();
  }
  state.store(next, std::memory_order_release);
  return true;
}

bool CConvolverThread::requestLoad(const std::string& path, std::int32_t device, LatencyMode latency) {
  if (path.empty()) return false;
  std::lock_guard<std::mutex> oneRequestAtATime(requesterLock);
  // Copied before the state changes: a copy that throws leaves no request.
  std::string pathCopy = path;
  {
    std::lock_guard<std::mutex> stateGuard(stateLock);
    if (!changeState(WorkerState::loading)) return false;
    loadSucceeded = false;
    requestedPath.swap(pathCopy);
    requestedDevice = device;
    requestedLatency = latency;
    loadDoneEvent.reset();
  }
  wakeEvent.set();
  loadDoneEvent.wait();
  std::lock_guard<std::mutex> stateGuard(stateLock);
  return loadSucceeded;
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

void CConvolverThread::execute() {
  pthread_setname_np(pthread_self(), kWorkerThreadName);
  const bool realTime = enterWorkerPriority();
  if (!realTime) TRACE_MSG("No real-time priority for the worker; it runs at normal priority");
  for (;;) {
    wakeEvent.wait();
    {
      std::lock_guard<std::mutex> stateGuard(stateLock);
      if (state.load(std::memory_order_relaxed) == WorkerState::stopping) break;
      if (state.load(std::memory_order_relaxed) == WorkerState::loading) {
        TRACE_MSG("Attempting to load IR '" << requestedPath << "'");
        if (realTime) enterNormalPriority();
        runLoad();
        if (realTime) enterWorkerPriority();
        TRACE_MSG("Load completed");
        loadDoneEvent.set();
      }
    }
    followHostRate();
    followShaping();
    if (playing.convolver && playing.convolver->channelCount() != 0) {
      handOver.runPendingBlock(*playing.convolver, [this] { applyLevels(); });
      blockMicros.store(playing.convolver->getLastBlockMicros(), std::memory_order_relaxed);
    }
    applyLevels();
  }
  rateChange.abandon();
  reshaping.abandon();
  handOver.clear();
  // An audio callback still waiting finds no rings and returns.
  handOver.releaseWaiters();
  std::lock_guard<std::mutex> stateGuard(stateLock);
  changeState(WorkerState::stopped);
}

void CConvolverThread::runLoad() {
  // The previous response's device memory is free before the new one is made.
  playing = PreparedResponse{};
  rateChange.abandon();
  reshaping.abandon();
  settledShapingPosts.store(~std::uint64_t{0}, std::memory_order_release);
  // Taken, not copied: nothing here may allocate outside the try below.
  std::string path;
  path.swap(requestedPath);
  overview.publishLoading(path);
  responsePreview.publish(nullptr);
  std::string reason;
  try {
    reason = runLoadSteps(path);
  } catch (const std::exception& error) {
    // Fits the string's own storage: naming it allocates nothing.
    reason = dynamic_cast<const std::bad_alloc*>(&error) != nullptr ? "out of memory" : "unexpected failure";
  } catch (...) {
    reason = "unexpected failure";
  }
  loadSucceeded = reason.empty();
  loadReason.swap(reason);
  overview.publishOutcome(path, loadSucceeded ? playing.record.source.get() : nullptr, loadReason);
  changeState(loadSucceeded ? WorkerState::loaded : WorkerState::unloaded);
  if (loadSucceeded) return;
  TRACE_MSG("IR '" << path << "' refused: " << loadReason);
  playing = PreparedResponse{};
  handOver.clear();
  handOver.releaseWaiters();
}

std::string CConvolverThread::runLoadSteps(const std::string& path) {
  if (!ResponseBuilder::selectDevice(requestedDevice)) return "no CUDA device " + std::to_string(requestedDevice);
  PreparedResponse prepared;
  const std::uint32_t hostRate = hostSampleRate.load(std::memory_order_acquire);
  std::string reason = builder.load(path, requestedDevice, requestedLatency, hostRate,
                                    shapingMailbox.shapingSettings(), prepared, &loadCancellation);
  if (reason.empty()) reason = swapIn(prepared, true);
  if (reason.empty()) {
    attemptedRate = playing.record.playbackRate();
    shapingMailbox.setResponseSeconds(playing.record.sourceSeconds());
  }
  return reason;
}

std::string CConvolverThread::swapIn(PreparedResponse& prepared, bool newRings) {
  giveLevels(*prepared.convolver, prepared.record.latency);
  if (newRings || prepared.head) {
    // The head and the device's tail change together: the rings start again.
    if (!handOver.install(prepared.convolver->channelCount(), prepared.convolver->blockSize(),
                          std::move(prepared.head), std::move(prepared.headWetPath)))
      return kNoRingMemory;
  }
  responsePreview.publish(std::move(prepared.preview));
  playing = std::move(prepared);
  return std::string();
}

void CConvolverThread::followHostRate() {
  if (playing.record.empty()) return;
  ConversionResult result;
  if (rateChange.takeResult(result)) swapInConversion(result);
  if (rateChange.isRunning() || reshaping.isRunning()) return;
  const std::uint32_t hostRate = hostSampleRate.load(std::memory_order_acquire);
  const std::uint32_t wanted = engineRate(*playing.record.source, hostRate);
  const std::uint32_t playingRate = playing.record.playbackRate();
  if (wanted == playingRate || wanted == attemptedRate) return;
  attemptedRate = wanted;
  if (!rateChange.start(playing.record, hostRate, builder, [this] { wakeEvent.set(); })) attemptedRate = playingRate;
}

void CConvolverThread::swapInConversion(ConversionResult& result) {
  const SourceResponse& source = *playing.record.source;
  const std::uint32_t wanted = engineRate(source, hostSampleRate.load(std::memory_order_acquire));
  if (engineRate(source, result.rate) != wanted) return;  // the host moved on: the next pass starts again
  if (!result.succeeded) {
    // The previous response keeps playing.
    TRACE_MSG("IR not converted to " << result.rate << " Hz: " << result.reason);
    return;
  }
  // The block boundary: the new response starts with silent history and
  // the levels the host set.
  const std::string note = conversionNote(source, result.rate);
  const std::string reason = swapIn(result.prepared, false);
  if (!reason.empty()) {
    TRACE_MSG("IR not converted to " << result.rate << " Hz: " << reason);
    return;
  }
  TRACE_MSG("IR " << note);
}

void CConvolverThread::followShaping() {
  if (playing.record.empty()) return;
  ConversionResult result;
  if (reshaping.takeResult(result)) {
    // Built for the rate that plays, else the rate change rebuilds it anyway.
    if (result.succeeded && result.rate == playing.record.hostRate) {
      const std::string reason = swapIn(result.prepared, false);
      if (reason.empty()) {
        TRACE_MSG("IR reshaped");
      } else {
        TRACE_MSG("IR not reshaped: " << reason);
      }
    } else if (!result.succeeded) {
      TRACE_MSG("IR not reshaped: " << result.reason);
    }
  }
  const std::uint64_t posts = shapingMailbox.responsePosts();
  const bool current = shapingMailbox.shapingSettings() == playing.record.shaping;
  if (current && !reshaping.isRunning()) settledShapingPosts.store(posts, std::memory_order_release);
  if (current || reshaping.isRunning() || rateChange.isRunning()) return;
  reshaping.start(playing.record, builder, shapingMailbox, [this] { wakeEvent.set(); });
}

void CConvolverThread::applyLevels() {
  if (levelMailbox.takeChanges(engineLevels) == 0 || !playing.convolver) return;
  giveLevels(*playing.convolver, playing.record.latency);
}

void CConvolverThread::giveLevels(MultichannelConvolver& convolver, LatencyMode latency) const {
  // In the zero-latency mode the head mixes the dry signal without delay:
  // the device adds only the delayed tail.
  convolver.setDryGain(latency == LatencyMode::zero ? 0.0f : engineLevels.dry);
  convolver.setWetGain(engineLevels.wet);
  convolver.setInputGain(engineLevels.input);
  convolver.setOutputGain(engineLevels.output);
}

}  // namespace IRLib
