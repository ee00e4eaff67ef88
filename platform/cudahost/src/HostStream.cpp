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

void drainDeviceLocked(int device) {
  for (HostStream* stream : registry().streams)
    if (stream->device() == device) stream->synchronize();
}

}  // namespace

HostStream::HostStream(int device) : device_(device), ring_(kCapacity) {
  worker_ = std::thread(&HostStream::workerLoop, this);
}

HostStream::~HostStream() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  workAvailable_.notify_one();
  worker_.join();
  magic_ = 0;
}

void HostStream::submit(const Task& task) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (submitted_ - completed_ >= kCapacity) {
    ++progressWaiters_;
    progress_.wait(lock, [&] { return submitted_ - completed_ < kCapacity; });
    --progressWaiters_;
  }
  ring_[submitted_ % kCapacity] = task;
  const bool wasIdle = submitted_ == completed_;
  ++submitted_;
  lock.unlock();
  if (wasIdle) workAvailable_.notify_one();
}

void HostStream::synchronize() {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::uint64_t target = submitted_;
  if (completed_ >= target) return;
  ++progressWaiters_;
  progress_.wait(lock, [&] { return completed_ >= target; });
  --progressWaiters_;
}

void HostStream::workerLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    workAvailable_.wait(lock, [&] { return submitted_ != completed_ || stopping_; });
    if (submitted_ == completed_) return;  // stopping, and everything has run
    Task& task = ring_[completed_ % kCapacity];
    lock.unlock();
    task.run(task);
    lock.lock();
    ++completed_;
    if (progressWaiters_ > 0) progress_.notify_all();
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
