#include "AllocationHooks.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

thread_local bool countingThisThread = false;
std::atomic<std::size_t> countedSoFar{0};

std::atomic<bool> probing{false};
std::atomic<std::size_t> requestLimit{SIZE_MAX};
std::atomic<std::size_t> largest{0};

std::atomic<bool> failureArmed{false};
std::atomic<std::size_t> failingAllocation{0};
std::atomic<std::size_t> allocationsSinceArmed{0};
std::atomic<bool> failureHappened{false};

// Records the request; false where the probe or the failure refuses it.
bool observe(std::size_t size) {
  if (countingThisThread) countedSoFar.fetch_add(1, std::memory_order_relaxed);
  if (failureArmed.load(std::memory_order_relaxed) &&
      allocationsSinceArmed.fetch_add(1, std::memory_order_relaxed) + 1 == failingAllocation.load()) {
    failureHappened = true;
    return false;
  }
  if (!probing.load(std::memory_order_relaxed)) return true;
  std::size_t seen = largest.load(std::memory_order_relaxed);
  while (size > seen && !largest.compare_exchange_weak(seen, size)) {
  }
  return size <= requestLimit.load(std::memory_order_relaxed);
}

void* allocateOrNull(std::size_t size) {
  if (!observe(size)) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void* allocate(std::size_t size) {
  if (void* block = allocateOrNull(size)) return block;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
// The nothrow forms too: their blocks reach the replaced delete above, so
// they must come from the same malloc (AddressSanitizer reports the mismatch).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace testsupport {

void countThisThreadsAllocations(bool on) { countingThisThread = on; }

std::size_t countedAllocations() { return countedSoFar.load(); }

std::size_t takeCountedAllocations() { return countedSoFar.exchange(0); }

AllocationProbe::AllocationProbe(std::size_t limit) {
  largest = 0;
  requestLimit = limit;
  probing = true;
}

AllocationProbe::~AllocationProbe() {
  probing = false;
  requestLimit = SIZE_MAX;
}

std::size_t AllocationProbe::largestRequest() const { return largest.load(); }

AllocationFailure::AllocationFailure(std::size_t failing) {
  failureHappened = false;
  allocationsSinceArmed = 0;
  failingAllocation = failing;
  failureArmed = true;
}

AllocationFailure::~AllocationFailure() { failureArmed = false; }

bool AllocationFailure::failed() const { return failureHappened.load(); }

}  // namespace testsupport
