#include "irLib/ConvolverThread.h"

#include <pthread.h>

#include <cmath>
#include <exception>
#include <new>
#include <system_error>
#include <utility>

#include "diagnostics/Trace.h"
#include "gpu/Device.h"
#include "irLib/DeferredRelease.h"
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
  // A load under way stops at its next piece and, finding the engine
  // stopping, answers false itself: the worker ends meanwhile, without it.
  loadCancellation.cancel();
  TRACE_MSG("Destroying");
  {
    std::lock_guard<std::mutex> stateGuard(stateLock);
    changeState(WorkerState::stopping);
  }
  wakeEvent.set();
  if (worker.joinable()) worker.join();
  // The requester (and its loader, which it joins) may still be returning.
  std::unique_lock<std::mutex> requestersDone(requesterLock);
  // The response that played, and what else of a response is left, is
  // freed off the owner's path.
  DeferredRelease& release = DeferredRelease::shared();
  const std::int32_t device = playing.record.device;
  publishedPlaying = PlayingHistory{};  // shares the playing history
  for (PreparedResponse* left : {&playing, &pendingResponse, &retiredResponse, &refusedResponse}) {
    if (left->convolver || left->record.source || left->history) release.take(std::move(*left), left->record.device);
  }
  if (fadingOut) release.take(std::move(fadingOut), device);
  HeldPreviews previews = responsePreview.releaseAll();
  if (previews.current || previews.pending || previews.retired) release.take(std::move(previews), device);
  requestersDone.unlock();
  TRACE_MSG("Destroy completed");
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
    // The request under way is answered, never left waiting; its loader
    // still reads requestedPath.
    loadSucceeded = false;
    loadDoneEvent.set();
  }
  state.store(next, std::memory_order_release);
  return true;
}

bool CConvolverThread::requestLoad(const std::string& path, std::int32_t device, LatencyMode latency,
                                   LoadFailure onFailure) {
  if (path.empty()) return false;
  // Declared before the lock: what a refused load made is freed after it,
  // so a destructor waiting for the requester does not wait for the freeing.
  RetiredMemory madeOnTheWay;
  std::lock_guard<std::mutex> oneRequestAtATime(requesterLock);
  // Copied before the state changes: a copy that throws leaves no request,
  // and nothing after the change may throw. While the state is loading only
  // this request writes requestedPath, so the loader reads it without the lock.
  std::string pathCopy = path;
  {
    std::lock_guard<std::mutex> stateGuard(stateLock);
    if (!changeState(WorkerState::loading)) return false;
    loadSucceeded = false;
    requestedPath.swap(pathCopy);
    requestedOnFailure = onFailure;
    loadDoneEvent.reset();
  }
  const std::string& requested = requestedPath;
  bool succeeded = false;
  bool ran = false;
  try {
    std::thread loader([&] {
      pthread_setname_np(pthread_self(), kLoaderThreadName);
      enterNormalPriority();  // whatever the caller's priority
      succeeded = runLoad(requested, device, latency, madeOnTheWay);
      ran = true;
    });
    loader.join();
  } catch (...) {
    // No thread to be had (or no memory for one): the caller's own
    // prepares the response.
  }
  if (!ran) succeeded = runLoad(requested, device, latency, madeOnTheWay);
  return succeeded;
}

bool CConvolverThread::runLoad(const std::string& path, std::int32_t device, LatencyMode latency,
                               RetiredMemory& madeOnTheWay) {
  // Traced as the worker's, whose load it is.
  TRACE_MSG_AS("IRLib::CConvolverThread::execute", "Attempting to load IR '" << path << "'");
  overview.publishLoading(path);
  responsePreview.publish(nullptr);
  PreparedResponse prepared;
  std::shared_ptr<const ResponseOverview> measured;
  std::string reason;
  try {
    reason = prepareLoad(path, device, latency, prepared, measured, madeOnTheWay);
  } catch (const std::exception& error) {
    reason = dynamic_cast<const std::bad_alloc*>(&error) != nullptr ? "out of memory" : "unexpected failure";
  } catch (...) {
    reason = "unexpected failure";
  }
  if (!reason.empty()) {
    // What a stopped load made is freed after the engine is gone.
    if (loadCancellation.wasCancelled()) {
      DeferredRelease::shared().take(std::move(prepared), device);
    }
    prepared = PreparedResponse{};
  }
  {
    std::lock_guard<std::mutex> stateGuard(stateLock);
    if (state.load(std::memory_order_relaxed) != WorkerState::loading) {
      TRACE_MSG_AS("IRLib::CConvolverThread::execute", "IR '" << path << "' refused: " << (reason.empty() ? "the engine stops" : reason));
      return false;
    }
    pendingResponse = std::move(prepared);
    pendingOverview = std::move(measured);
    pendingReason.swap(reason);
    loadPending = true;
  }
  wakeEvent.set();
  loadDoneEvent.wait();
  // Declared before the lock: the replaced response is freed after it, here.
  PreparedResponse retired;
  PreparedResponse refused;
  std::lock_guard<std::mutex> stateGuard(stateLock);
  retired = std::move(retiredResponse);
  refused = std::move(refusedResponse);
  return loadSucceeded;
}

std::string CConvolverThread::prepareLoad(const std::string& path, std::int32_t device, LatencyMode latency,
                                          PreparedResponse& prepared,
                                          std::shared_ptr<const ResponseOverview>& measured,
                                          RetiredMemory& madeOnTheWay) const {
  if (!ResponseBuilder::selectDevice(device)) return "no CUDA device " + std::to_string(device);
  const std::uint32_t hostRate = hostSampleRate.load(std::memory_order_acquire);
  const std::string reason = builder.load(path, device, latency, hostRate, shapingMailbox.shapingSettings(), prepared,
                                          &loadCancellation, &madeOnTheWay);
  if (!reason.empty()) return reason;
  catchUpWithPlaying(prepared, playingHistory(), &loadCancellation);
  // Here rather than at the swap: the worker plays on meanwhile.
  measured = ResponseOverview::measured(path, *prepared.record.source, &loadCancellation);
  return measured == nullptr || loadCancellation.isCancelled() ? "cancelled" : std::string();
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
      if (loadPending) {
        finishLoad();
        TRACE_MSG("Load completed");
        loadDoneEvent.set();
      }
    }
    followHostRate();
    followShaping();
    if (playing.convolver && playing.convolver->channelCount() != 0) {
      // The response before a crossfaded swap is freed after its last block.
      if (handOver.runPendingBlock(*playing.convolver, playing.history.get(), fadingOut.get())) fadingOut.reset();
      blockMicros.store(playing.convolver->getLastBlockMicros(), std::memory_order_relaxed);
    }
  }
  rateChange.abandon();
  reshaping.abandon();
  fadingOut.reset();
  handOver.clear();
  // An audio callback still waiting finds no rings and returns; so does a
  // host waiting for its rate.
  handOver.releaseWaiters();
  {
    std::lock_guard<std::mutex> settleGuard(settleLock);
    workerEnded = true;
  }
  rateSettled.notify_all();
  std::lock_guard<std::mutex> stateGuard(stateLock);
  changeState(WorkerState::stopped);
}

void CConvolverThread::finishLoad() {
  loadPending = false;
  PreparedResponse prepared = std::move(pendingResponse);
  std::string reason;
  reason.swap(pendingReason);
  // The block boundary: the previous response goes back to the loader, to
  // be freed there.
  try {
    if (reason.empty() && !CudaLib::Device(prepared.record.device).setActive()) reason = "device not available";
    if (reason.empty()) reason = swapIn(prepared, true, retiredResponse);
  } catch (const std::exception&) {
    // Naming the failure fits the string's own storage.
    reason = "out of memory";
  }
  loadSucceeded = reason.empty();
  loadReason.swap(reason);
  if (loadSucceeded) {
    overview.publishMeasured(std::move(pendingOverview));
  } else {
    overview.publishOutcome(requestedPath, nullptr, loadReason);
  }
  // A refused one's overview stays until the next load replaces it, there.
  // Nothing of the hand-over changed for a refused response: the previous
  // one can play on.
  const bool keepPrevious =
      !loadSucceeded && requestedOnFailure == LoadFailure::keepsPreviousResponse && !playing.record.empty();
  changeState(loadSucceeded || keepPrevious ? WorkerState::loaded : WorkerState::unloaded);
  if (loadSucceeded) {
    attemptedRate = playing.record.playbackRate();
    shapingMailbox.setResponseSeconds(playing.record.sourceSeconds());
    settledShapingPosts.store(~std::uint64_t{0}, std::memory_order_release);
    return;
  }
  TRACE_MSG("IR '" << requestedPath << "' refused: " << loadReason);
  refusedResponse = std::move(prepared);
  if (keepPrevious) {
    if (!playing.record.empty()) CudaLib::Device(playing.record.device).setActive();
    return;
  }
  retiredResponse = std::move(playing);
  playing = PreparedResponse{};
  fadingOut.reset();
  publishPlaying();
  handOver.clear();
  handOver.releaseWaiters();
}

std::string CConvolverThread::swapIn(PreparedResponse& prepared, bool crossfades, PreparedResponse& replaced) {
  giveUnityLevels(*prepared.convolver);
  if (takesOverRings(prepared)) {
    catchUpAtSwap(prepared);
    if (prepared.head) handOver.scheduleHead(std::move(prepared.head), crossfades);
    // At the same rate the wet path that plays goes on, its delay and
    // filters full of the past; another rate needs filters made for it.
    if (prepared.record.playbackRate() != playing.record.playbackRate())
      handOver.replaceWetPath(std::move(prepared.wetPath));
    // Two swaps before a block: the first one's predecessor fades out.
    if (crossfades && !fadingOut) fadingOut = std::move(playing.convolver);
  } else {
    if (!handOver.install(prepared.convolver->channelCount(), prepared.convolver->blockSize(),
                          std::move(prepared.head), std::move(prepared.wetPath)))
      return kNoRingMemory;
    fadingOut.reset();
    // New rings start from silence, and so does their history.
    if (prepared.history) prepared.history->startAt(0);
    prepared.convolver->continueAtBlock(0);
  }
  responsePreview.publish(std::move(prepared.preview));
  replaced = std::move(playing);
  playing = std::move(prepared);
  publishPlaying();
  return std::string();
}

bool CConvolverThread::takesOverRings(const PreparedResponse& prepared) const {
  if (!prepared.caughtUp || !prepared.history || !playing.history || !playing.convolver ||
      playing.convolver->channelCount() == 0 || prepared.convolver->blockSize() != playing.convolver->blockSize() ||
      prepared.record.latency != playing.record.latency || prepared.record.device != playing.record.device) {
    return false;
  }
  // The blocks since its last look must still be in the playing history.
  const std::uint64_t from = prepared.history->newest();
  return from >= playing.history->oldest() && from <= playing.history->newest();
}

void CConvolverThread::catchUpAtSwap(PreparedResponse& prepared) {
  InputHistory& past = *playing.history;
  InputHistory& kept = *prepared.history;
  const std::uint64_t newest = past.newest();
  for (std::uint64_t number = kept.newest(); number < newest; ++number) {
    const float* block[stereoChannels] = {past.block(number, 0), past.block(number, 1)};
    if (newest - number > kBlocksBeforeHeard) {
      prepared.convolver->absorb(block);
    } else {
      prepared.convolver->computeFrom(block);
    }
    kept.append(block);
  }
}

PlayingHistory CConvolverThread::playingView() const {
  const bool onRings = playing.convolver && playing.convolver->channelCount() != 0;
  return PlayingHistory{onRings ? playing.history : nullptr, playing.record.latency, playing.record.device};
}

void CConvolverThread::publishPlaying() {
  PlayingHistory view = playingView();
  std::lock_guard<std::mutex> historyGuard(historyLock);
  std::swap(publishedPlaying, view);
}

PlayingHistory CConvolverThread::playingHistory() const {
  std::lock_guard<std::mutex> historyGuard(historyLock);
  return publishedPlaying;
}

void CConvolverThread::followHostRate() {
  const std::uint32_t hostRate = hostSampleRate.load(std::memory_order_acquire);
  if (playing.record.empty()) {
    settle(hostRate);
    return;
  }
  // Asked before the result is taken: a conversion that ends in between
  // leaves its result for the next pass and the rate unsettled.
  const bool wasRunning = rateChange.isRunning();
  ConversionResult result;
  // A result converted from a response a load has replaced is dropped.
  if (rateChange.takeResult(result) && result.from == playing.record.source) swapInConversion(result);
  if (wasRunning || rateChange.isRunning() || reshaping.isRunning()) return;
  const std::uint32_t wanted = engineRate(*playing.record.source, hostRate);
  const std::uint32_t playingRate = playing.record.playbackRate();
  if (wanted == playingRate || wanted == attemptedRate) {
    settle(hostRate);
    return;
  }
  attemptedRate = wanted;
  if (!rateChange.start(playing.record, hostRate, builder, playingView(), [this] { wakeEvent.set(); })) {
    attemptedRate = playingRate;
    settle(hostRate);
  }
}

void CConvolverThread::settle(std::uint32_t hostRate) {
  {
    std::lock_guard<std::mutex> settleGuard(settleLock);
    if (settledHostRate.load(std::memory_order_relaxed) == hostRate) return;
    settledHostRate.store(hostRate, std::memory_order_release);
  }
  rateSettled.notify_all();
}

void CConvolverThread::waitForHostRate() {
  if (!isRunning()) return;
  wakeEvent.set();
  std::unique_lock<std::mutex> settleGuard(settleLock);
  rateSettled.wait(settleGuard, [this] {
    return workerEnded || !hostRatePending();
  });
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
  // A host changes its rate between takes: the converted response takes
  // over the past at once, with no fade from the other rate's.
  PreparedResponse replaced;
  const std::string reason = swapIn(result.prepared, false, replaced);
  if (!reason.empty()) {
    TRACE_MSG("IR not converted to " << result.rate << " Hz: " << reason);
    return;
  }
  TRACE_MSG("IR " << note);
}

void CConvolverThread::followShaping() {
  if (playing.record.empty()) return;
  ConversionResult result;
  // A rebuild of a response a load has replaced is dropped.
  if (reshaping.takeResult(result) && result.prepared.record.source == playing.record.source) {
    // Built for the rate that plays, else the rate change rebuilds it anyway.
    if (result.succeeded && result.rate == playing.record.hostRate) {
      PreparedResponse replaced;
      const std::string reason = swapIn(result.prepared, true, replaced);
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
  reshaping.start(playing.record, builder, shapingMailbox, playingView(), [this] { wakeEvent.set(); });
}

void CConvolverThread::giveUnityLevels(MultichannelConvolver& convolver) {
  convolver.setDryGain(0.0f);
  convolver.setWetGain(1.0f);
  convolver.setInputGain(1.0f);
  convolver.setOutputGain(1.0f);
}

}  // namespace IRLib
