#include "irLib/ConvolverThread.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "diagnostics/Trace.h"
#include "gpu/Device.h"
#include "irLib/EngineConstants.h"
#include "irLib/LoadRefusal.h"
#include "irLib/MultichannelConvolver.h"

namespace IRLib {

CConvolverThread::~CConvolverThread() {
  TRACE_MSG("Destroying");
  stopRequested.store(true, std::memory_order_release);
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
  running.store(true, std::memory_order_release);
  return true;
}

bool CConvolverThread::requestLoad(const std::string& path, std::int32_t device) {
  if (path.empty()) return false;
  std::lock_guard<std::mutex> oneRequestAtATime(requesterLock);
  if (!isRunning()) return false;
  {
    std::lock_guard<std::mutex> requestGuard(requestLock);
    if (!acceptingRequests) return false;
    loadSucceeded = false;
    requestedPath = path;
    requestedDevice = device;
    loadDoneEvent.reset();
  }
  wakeEvent.set();
  loadDoneEvent.wait();
  std::lock_guard<std::mutex> requestGuard(requestLock);
  return loadSucceeded;
}

void CConvolverThread::postParameter(std::int32_t index, float value) {
  if (index < 0 || index >= kParameterCount) return;
  {
    std::lock_guard<std::mutex> parameterGuard(parameterLock);
    parameterSlots[static_cast<std::size_t>(index)] = PendingParameter{value, true};
  }
  wakeEvent.set();
}

bool CConvolverThread::process(const float* const* inputs, float* const* outputs, std::uint32_t frames) {
  std::unique_lock<std::mutex> bufferGuard(bufferLock);
  if (outputRings.empty()) return false;
  const std::uint32_t engineBlock = blockSize.load(std::memory_order_relaxed);
  // Pieces of at most the priming length always find room in the input
  // rings and always get their output, whatever the host's block size.
  for (std::uint32_t done = 0; done < frames;) {
    const std::uint32_t piece = std::min(frames - done, maxPieceFrames);
    for (std::size_t i = 0; i < inputRings.size(); ++i) inputRings[i]->write(inputs[i] + done, piece);
    std::uint32_t generation = ringGeneration;
    while (outputRings.front()->available() < piece) {
      TRACE_MSG("No data available, have to wait...");
      waitCount.fetch_add(1, std::memory_order_relaxed);
      bufferGuard.unlock();
      wakeEvent.set();
      outputReadyEvent.wait();
      bufferGuard.lock();
      if (outputRings.empty()) return false;
      if (ringGeneration != generation) {
        // A load replaced the rings meanwhile: the new epoch begins with
        // this piece, whose input (still untouched in the host's buffers)
        // went to the old rings. Without it the new rings would hand out
        // more output than they got input: the latency would shrink, and a
        // deficit above one engine block would leave this wait unanswered.
        for (std::size_t i = 0; i < inputRings.size(); ++i) inputRings[i]->write(inputs[i] + done, piece);
        generation = ringGeneration;
      }
    }
    for (std::size_t i = 0; i < outputRings.size(); ++i) outputRings[i]->read(outputs[i] + done, piece);
    done += piece;
    if (done < frames && inputRings.front()->available() >= engineBlock) wakeEvent.set();
  }
  const bool blockReady = inputRings.front()->available() >= engineBlock;
  bufferGuard.unlock();
  if (blockReady) wakeEvent.set();
  return true;
}

void CConvolverThread::execute() {
  MultichannelConvolver convolver;
  for (;;) {
    wakeEvent.wait();
    if (stopRequested.load(std::memory_order_acquire)) break;
    {
      std::lock_guard<std::mutex> requestGuard(requestLock);
      if (!requestedPath.empty()) {
        TRACE_MSG("Attempting to load IR '" << requestedPath << "'");
        runLoad(convolver);
        TRACE_MSG("Load completed");
        loadDoneEvent.set();
      }
    }
    if (convolver.channelCount() == 0) continue;
    processPendingBlock(convolver);
    applyParameters(convolver);
  }
  stopAcceptingRequests();
  freeBuffers();
  // An audio callback still waiting finds no rings and returns.
  outputReadyEvent.set();
}

void CConvolverThread::runLoad(MultichannelConvolver& convolver) {
  convolver.clear();
  const std::string path = requestedPath;
  requestedPath.clear();
  const bool deviceSelected = selectDevice(requestedDevice);
  const bool fileLoaded = deviceSelected && convolver.loadFile(path.c_str());
  loadSucceeded = fileLoaded && setupBuffers(convolver);
  if (loadSucceeded) {
    loadReason.clear();
    return;
  }
  loadReason = !deviceSelected ? "no CUDA device " + std::to_string(requestedDevice)
               : !fileLoaded   ? describeLoadRefusal(path)
                               : std::string("no memory for the sample rings");
  convolver.clear();
  freeBuffers();
  outputReadyEvent.set();
}

std::string CConvolverThread::lastLoadReason() const {
  std::lock_guard<std::mutex> requestGuard(requestLock);
  return loadReason;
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

bool CConvolverThread::setupBuffers(const MultichannelConvolver& convolver) {
  const std::uint32_t engineBlock = convolver.blockSize();
  const std::uint32_t capacity = ringBlocks * engineBlock;
  RingArray newInputs;
  RingArray newOutputs;
  try {
    for (std::size_t channel = 0; channel < convolver.channelCount(); ++channel) {
      newInputs.push_back(std::make_unique<SampleRing>(capacity));
      newOutputs.push_back(std::make_unique<SampleRing>(capacity));
      newOutputs.back()->prime(primingBlocks * engineBlock);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  RingArray oldInputs;
  RingArray oldOutputs;
  {
    std::lock_guard<std::mutex> bufferGuard(bufferLock);
    oldInputs.swap(inputRings);
    oldOutputs.swap(outputRings);
    inputRings.swap(newInputs);
    outputRings.swap(newOutputs);
    ++ringGeneration;
    blockSize.store(engineBlock, std::memory_order_relaxed);
    outputReadyEvent.set();
  }
  return true;
}

void CConvolverThread::freeBuffers() {
  RingArray oldInputs;
  RingArray oldOutputs;
  std::lock_guard<std::mutex> bufferGuard(bufferLock);
  oldInputs.swap(inputRings);
  oldOutputs.swap(outputRings);
  ++ringGeneration;
}

void CConvolverThread::processPendingBlock(MultichannelConvolver& convolver) {
  std::unique_lock<std::mutex> bufferGuard(bufferLock);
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
    std::lock_guard<std::mutex> parameterGuard(parameterLock);
    taken = parameterSlots;
    for (PendingParameter& slot : parameterSlots) slot.pending = false;
  }
  if (taken[kDryVol].pending) convolver.setDryGain(taken[kDryVol].value);
  if (taken[kWetVol].pending) convolver.setWetGain(taken[kWetVol].value);
  if (taken[kInVol].pending) convolver.setInputGain(taken[kInVol].value);
  if (taken[kOutVol].pending) convolver.setOutputGain(taken[kOutVol].value);
}

void CConvolverThread::stopAcceptingRequests() {
  std::lock_guard<std::mutex> requestGuard(requestLock);
  acceptingRequests = false;
  if (requestedPath.empty()) return;
  // A request posted while the stop came in is answered, never left waiting.
  requestedPath.clear();
  loadSucceeded = false;
  loadDoneEvent.set();
}

}  // namespace IRLib
