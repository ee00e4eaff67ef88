#include "irLib/DeferredRelease.h"

#include <pthread.h>

#include <system_error>

#include <cuda_runtime.h>

#include "diagnostics/Trace.h"
#include "gpu/Device.h"

namespace IRLib {

namespace {
constexpr const char* kReleaserThreadName = "qm-release";
}  // namespace

// Makes the GPU runtime's own state (its device table, streams and
// allocation records) before the instance: at exit or unload it is torn down
// after the instance has freed what it held, never while the instance frees.
bool runtimeStarted() {
  unsigned char from = 0;
  unsigned char to = 0;
  return cudaMemcpy(&to, &from, 1, cudaMemcpyDefault) == cudaSuccess;
}

DeferredRelease& DeferredRelease::shared() {
  static const bool started = runtimeStarted();
  (void)started;
  static DeferredRelease instance;
  return instance;
}

DeferredRelease::~DeferredRelease() {
  {
    std::lock_guard<std::mutex> guard(lock);
    stopping = true;
  }
  workArrived.notify_all();
  if (releaser.joinable()) releaser.join();
}

void DeferredRelease::takeItem(std::shared_ptr<void> item, int device) noexcept {
  std::unique_lock<std::mutex> guard(lock);
  try {
    if (!stopping && startLocked()) {
      items.push_back(Item{std::move(item), device < 0 ? CudaLib::Device::activeDevice() : device});
      ++taken;
      guard.unlock();
      workArrived.notify_one();
      return;
    }
  } catch (...) {
  }
  guard.unlock();
  item.reset();  // freed here, as before
}

bool DeferredRelease::startLocked() {
  if (releaser.joinable()) return true;
  try {
    releaser = std::thread([this] {
      pthread_setname_np(pthread_self(), kReleaserThreadName);
      // Its frees come after their owners were closed: a host hears no more.
      diagnostics::silenceThisThreadsTrace();
      run();
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void DeferredRelease::run() {
  std::unique_lock<std::mutex> guard(lock);
  for (;;) {
    workArrived.wait(guard, [this] { return stopping || !items.empty(); });
    if (items.empty()) return;  // stopping, and all freed
    Item item = std::move(items.front());
    items.pop_front();
    freeing = true;
    guard.unlock();
    CudaLib::Device(item.device).setActive();
    item.contents.reset();
    guard.lock();
    freeing = false;
    if (items.empty()) allFreed.notify_all();
  }
}

void DeferredRelease::waitUntilIdle() {
  std::unique_lock<std::mutex> guard(lock);
  allFreed.wait(guard, [this] { return items.empty() && !freeing; });
}

std::uint64_t DeferredRelease::takenCount() const {
  std::lock_guard<std::mutex> guard(lock);
  return taken;
}

}  // namespace IRLib
