// Streams: each a fixed ring of task records drained in order by its own
// worker thread, and the legacy default stream, which orders itself with
// every stream of the device by draining them and then running in the caller.
#include <algorithm>
#include <atomic>

#include "HostGpuControl.h"
#include "HostRuntime.h"

namespace hostgpu {
namespace detail {
namespace {

struct Registry {
  // Held while a default-stream operation drains the device's streams, so
  // that no stream is destroyed under it.
  std::mutex mutex;
  std::vector<HostStream*> streams;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

std::atomic<std::uint64_t> completedLaunches{0};

// A sleeping worker is woken once this many tasks have gathered.
constexpr std::uint64_t kTasksBeforeWake = 16;
// A worker that runs dry checks a little longer before it sleeps.
constexpr int kSpinsBeforeSleep = 64;
constexpr std::uint64_t kNoLimit = ~std::uint64_t(0);

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Starts the workers of the device's streams that hold a backlog worth a
// second core, all but one, whose tasks the caller runs itself meanwhile;
// then waits for the rest, running itself what no worker took. The streams
// thus finish side by side. A smaller backlog (the engine's mix and history
// copy after its last clear) runs here: waking a worker for it costs two
// thread switches, more than the tasks themselves.
void drainDeviceLocked(int device) {
  HostStream* helped = nullptr;
  for (HostStream* stream : registry().streams) {
    if (stream->device() != device || !stream->hasPendingWork()) continue;
    if (helped != nullptr && helped->pendingTasks() >= kTasksBeforeWake) helped->wake();
    helped = stream;
  }
  if (helped == nullptr) return;
  helped->synchronize();
  for (HostStream* stream : registry().streams)
    if (stream->device() == device) stream->synchronize();
}

}  // namespace

HostStream::HostStream(int device) : device_(device), ring_(kCapacity) {
  worker_ = std::thread(&HostStream::workerLoop, this);
}

HostStream::~HostStream() {
  synchronize();
  {
    std::lock_guard<std::mutex> lock(sleepMutex_);
    stopping_.store(true);
  }
  workAvailable_.notify_one();
  worker_.join();
  magic_ = 0;
}

void HostStream::submit(const Task& task) {
  std::lock_guard<std::mutex> producers(producerMutex_);
  const std::uint64_t slot = submitted_.load(std::memory_order_relaxed);
  if (slot - completed_.load(std::memory_order_acquire) >= kCapacity) {
    wake();
    waitUntilCompleted(slot - kCapacity + 1);
  }
  ring_[slot % kCapacity] = task;
  submitted_.store(slot + 1);
  if (slot + 1 - completed_.load() >= kTasksBeforeWake) wake();
}

void HostStream::wake() {
  // An idle worker stays asleep: a spurious wake-up costs two system calls.
  if (!hasPendingWork() || !workerSleeping_.load()) return;
  std::lock_guard<std::mutex> lock(sleepMutex_);
  workAvailable_.notify_one();
}

void HostStream::synchronize() {
  const std::uint64_t target = submitted_.load(std::memory_order_acquire);
  if (completed_.load(std::memory_order_acquire) >= target) return;
  // The worker has not started: run the tasks here rather than wake it and
  // wait, which saves two thread switches.
  if (workerSleeping_.load() && !running_.exchange(true)) {
    runPending(target);
    running_.store(false);
    wake();  // work submitted meanwhile by other threads
  }
  if (completed_.load(std::memory_order_acquire) >= target) return;
  wake();
  waitUntilCompleted(target);
}

void HostStream::runPending(std::uint64_t limit) {
  for (;;) {
    const std::uint64_t next = completed_.load(std::memory_order_relaxed);
    if (next >= limit || next == submitted_.load(std::memory_order_acquire)) return;
    Task& task = ring_[next % kCapacity];
    task.run(task);
    completed_.store(next + 1);
    if (waiters_.load() > 0) {
      std::lock_guard<std::mutex> lock(sleepMutex_);
      progress_.notify_all();
    }
  }
}

void HostStream::waitUntilCompleted(std::uint64_t target) {
  waiters_.fetch_add(1);
  {
    std::unique_lock<std::mutex> lock(sleepMutex_);
    progress_.wait(lock, [&] { return completed_.load() >= target; });
  }
  waiters_.fetch_sub(1);
}

bool HostStream::waitForWork() {
  auto runnable = [&] { return hasPendingWork() && !running_.load(); };
  for (int spin = 0; spin < kSpinsBeforeSleep; ++spin) {
    if (runnable()) return true;
    relax();
  }
  std::unique_lock<std::mutex> lock(sleepMutex_);
  workerSleeping_.store(true);
  workAvailable_.wait(lock, [&] { return runnable() || (stopping_.load() && !hasPendingWork()); });
  workerSleeping_.store(false);
  // A waiting thread may have run everything meanwhile: only a stop with
  // nothing left ends the worker.
  return !stopping_.load() || hasPendingWork();
}

void HostStream::workerLoop() {
  for (;;) {
    if (!waitForWork()) return;
    if (running_.exchange(true)) continue;  // a waiting thread runs them
    runPending(kNoLimit);
    running_.store(false);
  }
}

HostStream* streamFromHandle(cudaStream_t handle, bool& valid) {
  auto* stream = reinterpret_cast<HostStream*>(handle);
  valid = stream == nullptr || stream->isLive();
  return stream;
}

cudaError_t enqueue(cudaStream_t handle, Task& task) {
  bool valid = true;
  HostStream* stream = streamFromHandle(handle, valid);
  if (!valid) return cudaErrorInvalidResourceHandle;
  if (stream != nullptr) {
    stream->submit(task);
    return cudaSuccess;
  }
  int device = 0;
  if (const cudaError_t status = currentDevice(device)) return status;
  std::lock_guard<std::mutex> lock(registry().mutex);
  drainDeviceLocked(device);
  task.run(task);
  return cudaSuccess;
}

void synchronizeDeviceStreams(int device) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  drainDeviceLocked(device);
}

void synchronizeStreamIfLive(cudaStream_t handle) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  auto& streams = registry().streams;
  auto* stream = reinterpret_cast<HostStream*>(handle);
  if (std::find(streams.begin(), streams.end(), stream) != streams.end()) stream->synchronize();
}

bool anotherStreamHasPendingWork(const HostStream& stream) {
  // A thread that drains the device holds the registry for long: then the
  // worker starts without looking.
  std::unique_lock<std::mutex> lock(registry().mutex, std::try_to_lock);
  if (!lock.owns_lock()) return true;
  for (const HostStream* other : registry().streams) {
    if (other != &stream && other->device() == stream.device() && other->hasPendingWork()) return true;
  }
  return false;
}

void countCompletedLaunch() { completedLaunches.fetch_add(1, std::memory_order_relaxed); }

}  // namespace detail

std::uint64_t completedLaunchCount() {
  return detail::completedLaunches.load(std::memory_order_relaxed);
}

}  // namespace hostgpu

using namespace hostgpu::detail;

extern "C" {

cudaError_t cudaStreamCreate(cudaStream_t* stream) {
  if (const cudaError_t status = entryStatus("cudaStreamCreate")) return status;
  if (stream == nullptr) return cudaErrorInvalidValue;
  int device = 0;
  if (const cudaError_t status = currentDevice(device)) return status;
  HostStream* created = nullptr;
  try {  // nothing throws across the runtime's C interface
    created = new HostStream(device);
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().streams.push_back(created);
  } catch (...) {
    delete created;
    return cudaErrorMemoryAllocation;
  }
  *stream = reinterpret_cast<cudaStream_t>(created);
  return cudaSuccess;
}

cudaError_t cudaStreamDestroy(cudaStream_t stream) {
  if (const cudaError_t status = entryStatus("cudaStreamDestroy")) return status;
  bool valid = true;
  HostStream* target = streamFromHandle(stream, valid);
  if (!valid || target == nullptr) return cudaErrorInvalidResourceHandle;
  {
    std::lock_guard<std::mutex> lock(registry().mutex);
    auto& streams = registry().streams;
    auto entry = std::find(streams.begin(), streams.end(), target);
    if (entry == streams.end()) return cudaErrorInvalidResourceHandle;
    streams.erase(entry);
  }
  delete target;  // runs what is queued, then stops the worker
  return cudaSuccess;
}

cudaError_t cudaStreamSynchronize(cudaStream_t stream) {
  if (const cudaError_t status = entryStatus("cudaStreamSynchronize")) return status;
  bool valid = true;
  HostStream* target = streamFromHandle(stream, valid);
  if (!valid) return cudaErrorInvalidResourceHandle;
  if (target != nullptr) {
    target->synchronize();
    return cudaSuccess;
  }
  int device = 0;
  if (const cudaError_t status = currentDevice(device)) return status;
  synchronizeDeviceStreams(device);
  return cudaSuccess;
}

}  // extern "C"
