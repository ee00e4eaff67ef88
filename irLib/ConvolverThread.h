// IRLib::CConvolverThread: the engine's worker. It owns the sample rings
// between the host's audio callback and the GPU, runs every load, block and
// parameter change on its own thread, and publishes the block figures.
//
// Thread contract:
// - process: host audio thread. Takes only bufferLock, copies samples, never
//   allocates; it traces and waits (without time-out) only when the worker
//   is late or loading. A second call while one runs (a host calling from
//   two threads) answers false at once.
// - postParameter: any thread, never blocks for long and never allocates;
//   keeps the newest value per index.
// - requestLoad: any non-audio thread; blocks until the worker has answered.
//   Concurrent requests are served one after the other. Answers false at
//   once when the worker is not running.
// - lastLoadReason: any non-audio thread; takes stateLock.
// - setHostSampleRate: any thread, never blocks; the worker's conversion
//   helper converts the loaded response again and prepares its convolvers
//   on the device, and the worker swaps them in at a block boundary, the
//   previous response playing until then.
// - start and the destructor: the owner's thread.
// - blockSize, blockMicros, isRunning: read from any thread without a lock.
// Lock order: requesterLock before stateLock before bufferLock before
// parameterLock; the audio thread takes bufferLock alone and never holds it
// while it waits.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "irLib/AutoResetEvent.h"
#include "irLib/CancellationToken.h"
#include "irLib/EngineConstants.h"
#include "irLib/HeadConvolver.h"
#include "irLib/ParameterTable.h"
#include "irLib/PriorityInheritanceMutex.h"
#include "irLib/RateChangeConversion.h"
#include "irLib/ResponseLoading.h"
#include "irLib/SampleRing.h"

namespace IRLib {

class MultichannelConvolver;

// The worker's life and what it has loaded. stopped: no worker (before
// start and once it ended); unloaded: running, nothing to play; loading: a
// request waits for the worker or runs; loaded: a response plays; stopping:
// the owner ends the worker. The audio thread never reads it: its view is
// the rings and the head under bufferLock.
enum class EngineState { stopped, unloaded, loading, loaded, stopping };

// Channels the head convolves; the device engine has one ring per channel too.
constexpr std::size_t stereoChannels = 2;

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
  // With zeroLatency the first headLength samples of the response are
  // convolved in process() without delay and the device gets only the rest,
  // which its latency delivers in place; a response no longer than the head
  // needs no device work at all.
  bool requestLoad(const std::string& path, std::int32_t device, bool zeroLatency = false);
  // Why the last load the worker ran was refused, in one line ("file not
  // found", "3 channels", "12-bit samples", "out of memory", ...); empty when
  // it succeeded or none ran yet.
  std::string lastLoadReason() const;
  // The host's sample rate in frames per second. Until a host gives one,
  // responses play at their file's rate; a rate outside 1 to 768 kHz is
  // refused with a trace line and the engine keeps the rate it had.
  void setHostSampleRate(float rate);
  // Indices outside 0..3 are dropped.
  void postParameter(std::int32_t index, float value);
  // Moves frames samples per channel through the rings, in pieces of at most
  // maxPieceFrames. False, leaving the outputs to the caller, while no
  // impulse response is loaded, while another call runs, or when the input
  // rings had no room for a piece.
  bool process(const float* const* inputs, float* const* outputs, std::uint32_t frames);

  // Times process had to wait for the worker.
  std::uint32_t getWaitCount() const { return waitCount.load(std::memory_order_relaxed); }

  // Engine block length (0 before the first load) and the processing time of
  // one block in microseconds, for the editor's load figure.
  std::atomic<std::uint32_t> blockSize{0};
  std::atomic<std::uint32_t> blockMicros{0};

 protected:
  // The worker's body.
  void execute();

 private:
  struct PendingParameter {
    float value = 0.0f;
    bool pending = false;
  };
  using RingArray = std::vector<std::unique_ptr<SampleRing>>;

  // All channels' `frames` samples, or none when a ring has no room for them.
  bool writeInput(const float* const* pieceStarts, std::uint32_t frames);
  // A convolver with this engine's long-partition phase, for the worker.
  std::unique_ptr<MultichannelConvolver> newConvolver() const;
  bool selectDevice(std::int32_t device);
  // Empty when loaded, else the reason. Throws what allocation throws;
  // runLoad catches it, so a failed allocation fails the load, never the host.
  std::string loadResponses(MultichannelConvolver& convolver, const std::string& path, bool zeroLatency);
  std::string loadWithHead(MultichannelConvolver& convolver, const std::vector<std::vector<float>>& channels);
  // Between blocks: starts a conversion for a new host rate, or swaps in a
  // finished one.
  void followHostRate(std::unique_ptr<MultichannelConvolver>& convolver);
  void swapInConversion(std::unique_ptr<MultichannelConvolver>& convolver, ConversionResult& result);
  void followHostRateWithHead(std::unique_ptr<MultichannelConvolver>& convolver);
  bool setupBuffers(const MultichannelConvolver& convolver, std::unique_ptr<HeadConvolver> newHead);
  bool processWithHead(const float* const* inputs, float* const* outputs, std::uint32_t frames,
                       std::unique_lock<PriorityInheritanceMutex>& bufferGuard);
  // Waits until the output rings hold `piece` samples; false when the rings
  // went away meanwhile. A load that replaced the rings gets `inputs` again.
  bool waitForOutput(const float* const* inputs, std::uint32_t piece,
                     std::unique_lock<PriorityInheritanceMutex>& bufferGuard);
  HeadLevels currentHeadLevels() const;
  void freeBuffers();
  void processPendingBlock(MultichannelConvolver& convolver);
  void applyParameters(MultichannelConvolver& convolver);
  // Every change of `state` goes through here, under stateLock; false (and
  // no change) for a transition the engine does not make.
  bool changeState(EngineState next);
  // The worker's side of a load request, under stateLock; sets
  // loadSucceeded and loadReason, and the state that follows.
  void runLoad(MultichannelConvolver& convolver);
  void runLoadSteps(MultichannelConvolver& convolver, const std::string& path, std::string& reason);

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
  std::array<PendingParameter, kParameterCount> parameterSlots{};
  // Hosts post automation from the audio thread, and the worker takes it
  // under bufferLock: inheriting keeps that chain from stalling the callback.
  PriorityInheritanceMutex parameterLock;
  // Guarded by stateLock; written nowhere but changeState, read without the
  // lock by isRunning.
  std::atomic<EngineState> state{EngineState::stopped};
  // The request and its answer; guarded by stateLock.
  std::int32_t requestedDevice = 0;
  bool requestedZeroLatency = false;
  std::string requestedPath;
  bool loadSucceeded = false;
  std::string loadReason;
  mutable std::mutex stateLock;
  // Held by a requester for its whole request, so that requests take turns;
  // the request itself is guarded by stateLock.
  std::mutex requesterLock;
  AutoResetEvent loadDoneEvent;
  RingArray inputRings;
  RingArray outputRings;
  // Counts ring replacements (guarded by bufferLock): a callback that waited
  // across a load knows its piece's input went to the rings of before.
  std::uint32_t ringGeneration = 0;
  // The zero-delay head of the loaded response, or null; guarded by bufferLock.
  std::unique_ptr<HeadConvolver> head;
  // The head's copy of each piece's input, so in-place host buffers and a
  // piece written again after a load both still have it.
  std::vector<float> pieceInputs = std::vector<float>(std::size_t{stereoChannels} * maxPieceFrames);
  // The levels as the head applies them: written by postParameter, read by
  // process at the start of each host block.
  std::array<std::atomic<float>, kParameterCount> headLevels;
  // Worker only: the dry level last posted, which the device applies unless
  // the head mixes the dry signal itself.
  float postedDryLevel = 1.0f;
  bool headLoaded = false;
  // Shared with the audio thread: see PriorityInheritanceMutex.
  PriorityInheritanceMutex bufferLock;
  AutoResetEvent outputReadyEvent;
  std::atomic<std::uint32_t> waitCount{0};
  std::atomic<bool> processing{false};  // a callback is inside process
  std::atomic<std::uint32_t> hostSampleRate{0};
  // Worker only: the loaded file's channels at its own rate (null when the
  // response does not follow the host's rate), the rate the convolvers'
  // responses have, the last rate a conversion was started for, the device.
  std::shared_ptr<const SourceResponse> loadedSource;
  bool loadedWithHead = false;
  std::uint32_t loadedRate = 0;
  std::uint32_t attemptedRate = 0;
  std::int32_t loadedDevice = 0;
  // Cancelled by the destructor: a load running then stops between its steps.
  CancellationToken loadCancellation;
  // After wakeEvent, which its helper sets: destroyed (joined) first.
  RateChangeConversion rateChange;
  std::thread worker;
};

}  // namespace IRLib
