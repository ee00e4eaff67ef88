// IRLib::CConvolverThread: the engine. Its worker runs every load and block;
// this class holds the worker's state machine (the load requests and their
// answers), the levels, and the response that plays. The samples between
// the audio callback and the worker go through its AudioHandOver; responses
// are made by its ResponseBuilder (a rate change's on the conversion
// helper's normal-priority thread) and brought up to the input the playing
// one has heard (catchUpWithPlaying), so that a swap keeps the past: the new
// response takes over the rings and fades in over one block (SwapCrossfade).
//
// Thread contract:
// - process: host audio thread; see AudioHandOver::process.
// - postParameter: any thread, never blocks, never allocates, takes no lock
//   (MixLevelMailbox, ShapingMailbox); the newest value per control wins; a
//   level is heard from the first sample of the next process call (see
//   OutputMix). A response control's change is rebuilt on the reshaping
//   helper's normal-priority thread and swapped in at a block boundary.
// - responseSeconds, shapingSettled: any thread, no lock.
// - requestLoad: any non-audio thread; blocks until the load is answered.
//   The response is prepared on a loader thread of its own at normal
//   priority ("qm-load") while the worker goes on playing the previous one,
//   and the worker swaps it in between two blocks: a load never holds up
//   the audio callback. Concurrent requests are served one after the other.
//   Answers false at once when the worker is not running. The destructor
//   cancels a load under way, which stops within its current piece and
//   answers false on its loader; the destructor waits for no load, only for
//   the requester's return. What a stopped load made, and the response that
//   played, are freed on DeferredRelease's thread after the destructor.
// - lastLoadReason: any non-audio thread; takes stateLock.
// - setHostSampleRate: any thread, never blocks; the conversion helper
//   converts and prepares the loaded response again, and the worker swaps it
//   in at a block boundary, the previous response playing until then.
// - start and the destructor: the owner's thread.
// - blockSize, blockMicros, isRunning, getWaitCount: any thread, no lock.
// Lock order: requesterLock before stateLock before the hand-over's
// bufferLock; the audio thread takes bufferLock alone and never holds it
// while it waits.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "irLib/AudioHandOver.h"
#include "irLib/AutoResetEvent.h"
#include "irLib/CancellationToken.h"
#include "irLib/HistoryCatchUp.h"
#include "irLib/LatencyMode.h"
#include "irLib/LoadedResponse.h"
#include "irLib/MixLevels.h"
#include "irLib/RateChangeConversion.h"
#include "irLib/ResponseBuilder.h"
#include "irLib/ResponseOverview.h"
#include "irLib/ShapingMailbox.h"
#include "irLib/ShapingRebuild.h"
#include "irLib/ResponsePreview.h"

namespace IRLib {

// The worker's life and what it has loaded. stopped: no worker (before
// start and once it ended); unloaded: running, nothing to play; loading: a
// request waits for the worker or runs; loaded: a response plays; stopping:
// the owner ends the worker. The audio thread never reads it: its view is
// the hand-over's rings and head.
enum class WorkerState { stopped, unloaded, loading, loaded, stopping };

// What a refused load leaves playing: nothing (a restore: the engine plays
// what the record names, and a file that is missing names nothing playable),
// or the previous response (a load chosen by the user, which the record
// does not take either).
enum class LoadFailure { clearsResponse, keepsPreviousResponse };

class CConvolverThread {
 public:
  CConvolverThread();
  // Engine `engineIndex` of a process: it sets where the engine's blocks
  // fall (the default constructor counts the engines made).
  explicit CConvolverThread(std::uint32_t engineIndex);
  virtual ~CConvolverThread();
  CConvolverThread(const CConvolverThread&) = delete;
  CConvolverThread& operator=(const CConvolverThread&) = delete;

  // Starts the worker; false when the system refused a new thread.
  bool start();
  // True from start until the worker is asked to stop.
  bool isRunning() const;

  // Loads the impulse-response file `path` (1, 2 or 4 channels, any format
  // the readers take) on CUDA device `device`, converted to the host's
  // sample rate, and waits for the answer. False for an empty path, a
  // stopped worker, an unknown device, a file the engine refuses or GPU
  // resources that could not be made.
  // In LatencyMode::zero the first headLength samples of the response are
  // convolved in process() without delay and the device gets only the rest,
  // which its latency delivers in place; a response no longer than the head
  // gives the device a silent sample, so that the rings go on through every
  // change of response.
  bool requestLoad(const std::string& path, std::int32_t device, LatencyMode latency = LatencyMode::engineBlocks,
                   LoadFailure onFailure = LoadFailure::clearsResponse);
  // Why the last load the worker ran was refused, in one line ("file not
  // found", "3 channels", "12-bit samples", "out of memory", ...); empty when
  // it succeeded or none ran yet.
  std::string lastLoadReason() const;
  // What the last load request left, for the editor: any non-audio thread.
  std::shared_ptr<const ResponseOverview> responseOverview() const { return overview.current(); }
  // Listen: the playing response once through the output, from the next
  // block (any thread); `addResponsePreview` adds it (audio thread).
  void listenToResponse() noexcept { responsePreview.play(); }
  void addResponsePreview(float* left, float* right, std::uint32_t frames) noexcept {
    responsePreview.addTo(left, right, frames);
  }
  // The host's sample rate in frames per second. Until a host gives one,
  // responses play at their file's rate; a rate outside 1 to 768 kHz is
  // refused with a trace line and the engine keeps the rate it had.
  void setHostSampleRate(float rate);
  // Any non-audio thread: waits until the response that plays has the
  // host's rate (converted on the helper and swapped in by the worker) or its
  // conversion was refused; at once without a response or a running worker.
  // A host resuming after a rate change calls it, so that its first block
  // already has the converted response.
  void waitForHostRate();
  // Any thread, without a lock: whether the host's rate still waits for its
  // converted response (an offline host then waits for it, see above).
  bool hostRatePending() const {
    return settledHostRate.load(std::memory_order_acquire) != hostSampleRate.load(std::memory_order_acquire);
  }
  // The audible value of control `index` (see ParameterTable.h); other
  // indices are dropped.
  void postParameter(std::int32_t index, float value) {
    levelMailbox.post(index, value);
    shapingMailbox.post(index, value);
    wakeEvent.set();
  }
  // The loaded response's file duration in seconds (0 before a load): the
  // scale of the Start, Length and fade controls.
  double responseSeconds() const { return shapingMailbox.responseSeconds(); }
  // True when the response that plays has the shaping settings posted last
  // (false while one is being rebuilt, or nothing plays).
  bool shapingSettled() const {
    return settledShapingPosts.load(std::memory_order_acquire) == shapingMailbox.responsePosts();
  }
  // See AudioHandOver::process and processDryPath (for every state without
  // a response, a stopped or never started worker included).
  bool process(const float* const* inputs, float* const* outputs, std::uint32_t frames) {
    return handOver.process(inputs, outputs, frames);
  }
  bool processDryPath(const float* const* inputs, float* const* outputs, std::uint32_t frames) {
    return handOver.processDryPath(inputs, outputs, frames);
  }
  // The latency the host was told; any thread.
  void setReportedLatency(LatencyMode mode) { handOver.setReportedLatency(mode); }

  // Times process had to wait for the worker.
  std::uint32_t getWaitCount() const { return handOver.waitCount(); }

  // Engine block length (0 before the first load) and the processing time of
  // one block in microseconds, for the editor's load figure.
  std::atomic<std::uint32_t> blockSize{0};
  std::atomic<std::uint32_t> blockMicros{0};

 protected:
  // The worker's body.
  void execute();

 private:
  // Every change of `state` goes through here, under stateLock; false (and
  // no change) for a transition the engine does not make.
  bool changeState(WorkerState next);
  // The loader thread's side of a request: prepares the response, hands it
  // to the worker and waits for its answer; frees the response it replaced.
  // The arrays a refused load made go to `madeOnTheWay`, freed by the
  // requester after it has left the engine.
  bool runLoad(const std::string& path, std::int32_t device, LatencyMode latency, RetiredMemory& madeOnTheWay);
  // Also measures the editor's overview of the response (`measured`).
  std::string prepareLoad(const std::string& path, std::int32_t device, LatencyMode latency,
                          PreparedResponse& prepared, std::shared_ptr<const ResponseOverview>& measured,
                          RetiredMemory& madeOnTheWay) const;
  // The worker's side, under stateLock: swaps the prepared response in (or
  // clears the engine for a refused one) and sets loadSucceeded, loadReason
  // and the state that follows.
  void finishLoad();
  // Makes `prepared` the response that plays and the one before it
  // `replaced`. A response brought up to the past of the one that plays
  // takes over its rings (the past goes on sounding), faded in over one
  // block when `crossfades`; any other starts on new rings, from silence.
  // Empty when done, else the reason.
  std::string swapIn(PreparedResponse& prepared, bool crossfades, PreparedResponse& replaced);
  bool takesOverRings(const PreparedResponse& prepared) const;
  // The blocks that came in since `prepared` was last brought up to date.
  void catchUpAtSwap(PreparedResponse& prepared);
  // What a response prepared beside the playing one needs of it: the
  // worker's own view, and the copy published for the loader.
  PlayingHistory playingView() const;
  void publishPlaying();
  PlayingHistory playingHistory() const;
  // Between blocks: starts a conversion for a new host rate, or swaps in a
  // finished one.
  void followHostRate();
  // Worker: tells waitForHostRate that `hostRate` needs nothing more.
  void settle(std::uint32_t hostRate);
  void swapInConversion(ConversionResult& result);
  // Between blocks: starts rebuilding the response for new shaping
  // settings, or swaps in a finished rebuild.
  void followShaping();
  // The device delivers the convolved part alone: the levels are the
  // audio thread's (OutputMix).
  static void giveUnityLevels(MultichannelConvolver& convolver);

  // Where this engine's blocks end in the host's stream (samples of
  // silence its input rings start with, fewer than one engine block) and
  // the engine block at which its long partitions begin; the same for every
  // load. Instances loaded together then do their blocks in different host
  // periods and their long transforms in different blocks, instead of all
  // at once. History before a load is silent: the output is the same
  // convolution (within float rounding) whatever the offset and phase.
  const std::uint32_t blockOffset;
  const std::uint32_t longPartitionPhase;
  AutoResetEvent wakeEvent;
  MixLevelMailbox levelMailbox;
  ShapingMailbox shapingMailbox;
  AudioHandOver handOver;
  const ResponseBuilder builder;
  // Guarded by stateLock; written nowhere but changeState, read without the
  // lock by isRunning.
  std::atomic<WorkerState> state{WorkerState::stopped};
  // The request, the prepared response or the reason it was refused, and
  // the answer, with the responses the swap retired for the loader to free;
  // guarded by stateLock.
  std::string requestedPath;
  LoadFailure requestedOnFailure = LoadFailure::clearsResponse;
  bool loadPending = false;
  PreparedResponse pendingResponse;
  std::shared_ptr<const ResponseOverview> pendingOverview;
  std::string pendingReason;
  PreparedResponse retiredResponse;
  PreparedResponse refusedResponse;
  bool loadSucceeded = false;
  std::string loadReason;
  mutable std::mutex stateLock;
  // Held by a requester for its whole request, so that requests take turns;
  // the request itself is guarded by stateLock.
  std::mutex requesterLock;
  AutoResetEvent loadDoneEvent;
  std::atomic<std::uint32_t> hostSampleRate{0};
  // Worker only: the response that plays (its record empty when none), and
  // the last host rate a conversion was started for.
  PreparedResponse playing;
  // The convolver of the response before a crossfaded swap, for the one
  // block that fades it out.
  std::unique_ptr<MultichannelConvolver> fadingOut;
  std::uint32_t attemptedRate = 0;
  // playingView as the worker last published it, guarded by historyLock.
  PlayingHistory publishedPlaying;
  mutable std::mutex historyLock;
  ResponseOverviewSlot overview;
  ResponsePreview responsePreview;
  // Cancelled by the destructor: a load running then stops between its steps.
  CancellationToken loadCancellation;
  // The response controls' posts the playing response holds (see
  // ShapingMailbox::responsePosts); never equal to it while nothing plays.
  std::atomic<std::uint64_t> settledShapingPosts{~std::uint64_t{0}};
  // The host rate for which the worker has nothing left to convert, and
  // whoever waits for it (waitForHostRate); written under settleLock, read
  // without it by hostRatePending.
  std::atomic<std::uint32_t> settledHostRate{0};
  bool workerEnded = false;
  std::mutex settleLock;
  std::condition_variable rateSettled;
  // After wakeEvent, which its helper sets: destroyed (joined) first.
  RateChangeConversion rateChange;
  ShapingRebuild reshaping;
  std::thread worker;
};

}  // namespace IRLib
