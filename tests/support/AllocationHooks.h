// Replaces the global operator new and delete of every test program that
// links qm_test_support, so that a test can watch what the code under test
// allocates: a per-thread count, and a probe that records the largest
// request and refuses large ones.
//
// Thread contract: the hooks run on whichever thread allocates. The count
// only sees threads that switched it on for themselves; the probe sees all
// threads while it lives, and only one probe may live at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace testsupport {

// While on, every operator new of the calling thread adds one to the count.
void countThisThreadsAllocations(bool on);
std::size_t countedAllocations();
// The count so far, which starts again from zero.
std::size_t takeCountedAllocations();

// While a probe lives, every operator new is recorded and requests above
// `limit` throw std::bad_alloc (the nothrow forms answer nullptr).
class AllocationProbe {
 public:
  explicit AllocationProbe(std::size_t limit = SIZE_MAX);
  ~AllocationProbe();
  AllocationProbe(const AllocationProbe&) = delete;
  AllocationProbe& operator=(const AllocationProbe&) = delete;

  std::size_t largestRequest() const;
};

// While it lives, allocation number `failing` (counted from 1, over every
// thread) throws std::bad_alloc (the nothrow forms answer nullptr); all the
// others succeed. Not together with a probe.
class AllocationFailure {
 public:
  explicit AllocationFailure(std::size_t failing);
  ~AllocationFailure();
  AllocationFailure(const AllocationFailure&) = delete;
  AllocationFailure& operator=(const AllocationFailure&) = delete;

  // True once the chosen allocation has been refused.
  bool failed() const;
};

}  // namespace testsupport
