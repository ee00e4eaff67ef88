// Streams: each a fixed ring of task records drained in order by its own
// worker thread, and the legacy default stream, which orders itself with
// every stream of the device by draining them and then running in the caller.
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

#include "HostGpuControl.h"
#include "HostRuntime.h"

namespace hostgpu {
namespace detail {
namespace {

// A handle names a slot of the table and the generation the slot had when
// the stream was made, never the stream's address: a destroyed stream's
// handle (even once a new stream lives at the same address or in the same
// slot) no longer matches and answers cudaErrorInvalidResourceHandle
// instead of reaching freed memory. Each engine takes two streams; the table
// holds far more engines than the memory of any machine (about 20 MB each)
// does, so the memory, not the table, bounds a crowd.
constexpr std::size_t kMaxStreams = 16384;
constexpr unsigned kGenerationShift = 32;
constexpr std::uint64_t kSlotMask = (std::uint64_t{1} << kGenerationShift) - 1;

struct StreamSlot {
  std::atomic<HostStream*> stream{nullptr};
  // Odd while a stream lives in the slot; changed under the registry's mutex.
  std::atomic<std::uint32_t> generation{0};
};

struct Registry {
  // Held while a default-stream operation drains the device's streams, so
  // that no stream is destroyed under it; also orders changes of the slots.
  std::mutex mutex;
  std::vector<HostStream*> streams;
  std::array<StreamSlot, kMaxStreams> slots;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

cudaStream_t handleOf(std::size_t slot, std::uint32_t generation) {
  const std::uint64_t value = (std::uint64_t{generation} << kGenerationShift) | (slot + 1);
  return reinterpret_cast<cudaStream_t>(static_cast<std::uintptr_t>(value));
}

// The live stream `handle` names; nullptr for a stale or made-up handle.
HostStream* lookUp(cudaStream_t handle) {
  const auto value = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
  const std::uint64_t slotNumber = value & kSlotMask;
  if (slotNumber == 0 || slotNumber > kMaxStreams) return nullptr;
  const auto generation = static_cast<std::uint32_t>(value >> kGenerationShift);
  const StreamSlot& slot = registry().slots[slotNumber - 1];
  if (slot.generation.load(std::memory_order_acquire) != generation) return nullptr;
  HostStream* stream = slot.stream.load(std::memory_order_acquire);
  // A destruction in between bumps the generation before the stream goes.
  if (slot.generation.load(std::memory_order_acquire) != generation) return nullptr;
  return stream;
}

// Under the registry's mutex. False when every slot is taken.
bool registerLocked(HostStream* stream, cudaStream_t& handle) {
  Registry& table = registry();
  for (std::size_t slot = 0; slot < kMaxStreams; ++slot) {
    StreamSlot& entry = table.slots[slot];
    if (entry.stream.load(std::memory_order_relaxed) != nullptr) continue;
    const std::uint32_t generation = entry.generation.load(std::memory_order_relaxed) + 1;
    table.streams.push_back(stream);
    entry.stream.store(stream, std::memory_order_release);
    entry.generation.store(generation, std::memory_order_release);
    handle = handleOf(slot, generation);
    return true;
  }
  return false;
}

// Under the registry's mutex: the stream `handle` names, taken out of the
// table; nullptr when it names none.
HostStream* unregisterLocked(cudaStream_t handle) {
  HostStream* stream = lookUp(handle);
  if (stream == nullptr) return nullptr;
  Registry& table = registry();
  const auto slotNumber = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle)) & kSlotMask;
  StreamSlot& entry = table.slots[slotNumber - 1];
  entry.generation.store(entry.generation.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  entry.stream.store(nullptr, std::memory_order_release);
  table.streams.erase(std::find(table.streams.begin(), table.streams.end(), stream));
  return stream;
}

std::atomic<std::uint64_t> completedLaunches{0};

// The scheduling policy, the same for every caller: work runs on the thread
// that waits for it unless there is enough of it to pay for a thread switch.
// A stream's worker sleeps until its stream holds this many tasks, a single
// launch is large enough (HostLaunch.cpp), or a wait for the device finds
// several streams with a backlog; a thread that waits for a stream whose
// worker is asleep runs the tasks itself.
constexpr std::uint64_t kTasksBeforeWake = 16;
// A worker that runs dry checks a little longer before it sleeps.
constexpr int kSpinsBeforeSleep = 64;
constexpr std::uint64_t kNoLimit = ~std::uint64_t(0);

// A stream stands in for a GPU's queue, whose work never waits for the
// processor's normal threads: a worker of the engine (real-time when the
// system allows it) that waits for a stream must not wait behind them. The
// lowest real-time priority when the system grants it, else as created.
void runAtWorkerPriority() {
  sched_param lowest{};
  lowest.sched_priority = sched_get_priority_min(SCHED_FIFO);
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &lowest);
}

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Starts the workers of the device's streams that hold a backlog worth a
// second core, all but one, whose tasks the caller runs itself meanwhile;
// then waits for the rest, running itself what no worker took. The streams
// thus finish side by side. A smaller backlog runs here: waking a worker for
// a few short tasks costs two thread switches, more than the tasks do.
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

HostStream::HostStream(int device) : deviceIndex(device), ring(kCapacity) {
  worker = std::thread(&HostStream::workerLoop, this);
}

HostStream::~HostStream() {
  synchronize();
  {
    std::lock_guard<std::mutex> lock(sleepMutex);
    stopping.store(true);
  }
  workAvailable.notify_one();
  worker.join();
}

void HostStream::submit(const Task& task) {
  std::lock_guard<std::mutex> producers(producerMutex);
  const std::uint64_t slot = submitted.load(std::memory_order_relaxed);
  if (slot - completed.load(std::memory_order_acquire) >= kCapacity) {
    wake();
    waitUntilCompleted(slot - kCapacity + 1);
  }
  ring[slot % kCapacity] = task;
  submitted.store(slot + 1);
  if (slot + 1 - completed.load() >= kTasksBeforeWake) wake();
}

void HostStream::wake() {
  // An idle worker stays asleep: a spurious wake-up costs two system calls.
  if (!hasPendingWork() || !workerSleeping.load()) return;
  std::lock_guard<std::mutex> lock(sleepMutex);
  workAvailable.notify_one();
}

void HostStream::synchronize() {
  const std::uint64_t target = submitted.load(std::memory_order_acquire);
  if (completed.load(std::memory_order_acquire) >= target) return;
  // The worker has not started: run the tasks here rather than wake it and
  // wait, which saves two thread switches.
  if (workerSleeping.load() && !running.exchange(true)) {
    runPending(target);
    running.store(false);
    wake();  // work submitted meanwhile by other threads
  }
  if (completed.load(std::memory_order_acquire) >= target) return;
  wake();
  waitUntilCompleted(target);
}

void HostStream::runPending(std::uint64_t limit) {
  for (;;) {
    const std::uint64_t next = completed.load(std::memory_order_relaxed);
    if (next >= limit || next == submitted.load(std::memory_order_acquire)) return;
    Task& task = ring[next % kCapacity];
    task.run(task);
    completed.store(next + 1);
    if (waiters.load() > 0) {
      std::lock_guard<std::mutex> lock(sleepMutex);
      progress.notify_all();
    }
  }
}

void HostStream::waitUntilCompleted(std::uint64_t target) {
  waiters.fetch_add(1);
  {
    std::unique_lock<std::mutex> lock(sleepMutex);
    progress.wait(lock, [&] { return completed.load() >= target; });
  }
  waiters.fetch_sub(1);
}

bool HostStream::waitForWork() {
  auto runnable = [&] { return hasPendingWork() && !running.load(); };
  for (int spin = 0; spin < kSpinsBeforeSleep; ++spin) {
    if (runnable()) return true;
    relax();
  }
  std::unique_lock<std::mutex> lock(sleepMutex);
  workerSleeping.store(true);
  workAvailable.wait(lock, [&] { return runnable() || (stopping.load() && !hasPendingWork()); });
  workerSleeping.store(false);
  // A waiting thread may have run everything meanwhile: only a stop with
  // nothing left ends the worker.
  return !stopping.load() || hasPendingWork();
}

void HostStream::workerLoop() {
  pthread_setname_np(pthread_self(), "qm-stream");
  runAtWorkerPriority();
  for (;;) {
    if (!waitForWork()) return;
    if (running.exchange(true)) continue;  // a waiting thread runs them
    runPending(kNoLimit);
    running.store(false);
  }
}

HostStream* streamFromHandle(cudaStream_t handle, bool& valid) {
  if (handle == nullptr) {
    valid = true;
    return nullptr;
  }
  HostStream* stream = lookUp(handle);
  valid = stream != nullptr;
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
  if (handle == nullptr) return;
  std::lock_guard<std::mutex> lock(registry().mutex);
  if (HostStream* stream = lookUp(handle)) stream->synchronize();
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
  cudaStream_t handle = nullptr;
  try {  // nothing throws across the runtime's C interface
    created = new HostStream(device);
    bool registered = false;
    {
      std::lock_guard<std::mutex> lock(registry().mutex);
      registered = registerLocked(created, handle);
    }
    if (!registered) {
      delete created;
      return cudaErrorMemoryAllocation;
    }
  } catch (...) {
    delete created;
    return cudaErrorMemoryAllocation;
  }
  *stream = handle;
  return cudaSuccess;
}

cudaError_t cudaStreamDestroy(cudaStream_t stream) {
  if (const cudaError_t status = entryStatus("cudaStreamDestroy")) return status;
  if (stream == nullptr) return cudaErrorInvalidResourceHandle;
  HostStream* target = nullptr;
  {
    std::lock_guard<std::mutex> lock(registry().mutex);
    target = unregisterLocked(stream);
  }
  if (target == nullptr) return cudaErrorInvalidResourceHandle;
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
