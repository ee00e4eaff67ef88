// The audio callback's non-waiting path allocates nothing: this binary
// replaces the global allocator with one that counts the allocations made
// by the thread under observation.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "EngineTestSupport.h"
#include "irLib/ConvolverThread.h"

namespace {

thread_local bool countingThisThread = false;
std::atomic<std::size_t> countedAllocations{0};

void* allocate(std::size_t size) {
  if (countingThisThread) countedAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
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
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (countingThisThread) countedAllocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace {

TEST(AudioPathAllocation, NonWaitingCallbacksAndAutomationAllocateNothing) {
  enginetest::TempFolder folder;
  const std::string path = folder.file("response.wav");
  enginetest::writeStereoWav(path, {enginetest::decayingNoise(20000, 1), enginetest::decayingNoise(20000, 2)});
  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  ASSERT_TRUE(engine.requestLoad(path, 0));

  constexpr std::uint32_t kFrames = 512;
  const std::vector<float> in = enginetest::whiteNoise(kFrames, 3);
  std::vector<float> outLeft(kFrames);
  std::vector<float> outRight(kFrames);
  const float* inputs[2] = {in.data(), in.data()};
  float* outputs[2] = {outLeft.data(), outRight.data()};

  // The counter sees this thread's allocations at all.
  countingThisThread = true;
  delete new int(1);
  countingThisThread = false;
  ASSERT_EQ(countedAllocations.exchange(0), 1u);

  std::size_t quietCalls = 0;
  for (int call = 0; call < 400; ++call) {
    const std::uint32_t waitsBefore = engine.getWaitCount();
    const std::size_t allocationsBefore = countedAllocations.load();
    countingThisThread = true;
    ASSERT_TRUE(engine.process(inputs, outputs, kFrames));
    engine.postParameter(call % 4, 0.9f);
    countingThisThread = false;
    if (engine.getWaitCount() == waitsBefore) {
      ++quietCalls;
      EXPECT_EQ(countedAllocations.load(), allocationsBefore) << "call " << call;
    }
    // Roughly real time for a fast worker: give it room to keep ahead.
    if (call % 8 == 7) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_GT(quietCalls, 100u);
}

}  // namespace
