// The buffer lock's priority inheritance, shown the way it matters: on one
// core, a low real-time thread holds the lock, a middle one spins, a high
// one wants the lock. With inheritance the holder runs at the high priority
// and hands the lock over while the middle one still spins; without it the
// middle one starves the holder until it gives up.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "irLib/PriorityInheritanceMutex.h"

namespace {

using IRLib::PriorityInheritanceMutex;

struct Scene {
  PriorityInheritanceMutex lock;
  int cpu = 0;
  std::atomic<bool> highStarted{false};
  std::atomic<bool> highAcquired{false};
  std::atomic<bool> middleGaveUp{false};
  std::atomic<bool> startFailed{false};
  pthread_t middle{};
  pthread_t high{};
};

// A generous bound for the middle thread's spin: only the failing case
// reaches it, and it keeps a real-time spin from holding the core forever.
constexpr auto kSpinDeadline = std::chrono::seconds(5);

bool startOnCore(pthread_t& thread, int priority, int cpu, void* (*body)(void*), Scene& scene) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
  pthread_attr_setschedpolicy(&attributes, SCHED_FIFO);
  sched_param parameter{};
  parameter.sched_priority = priority;
  pthread_attr_setschedparam(&attributes, &parameter);
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_attr_setaffinity_np(&attributes, sizeof set, &set);
  const bool started = pthread_create(&thread, &attributes, body, &scene) == 0;
  pthread_attr_destroy(&attributes);
  return started;
}

void* highBody(void* argument) {
  Scene& scene = *static_cast<Scene*>(argument);
  scene.highStarted = true;
  std::lock_guard<PriorityInheritanceMutex> guard(scene.lock);
  scene.highAcquired = true;
  return nullptr;
}

void* middleBody(void* argument) {
  Scene& scene = *static_cast<Scene*>(argument);
  if (!startOnCore(scene.high, 3, scene.cpu, highBody, scene)) {
    scene.startFailed = true;
    return nullptr;
  }
  const auto deadline = std::chrono::steady_clock::now() + kSpinDeadline;
  while (!scene.highAcquired && std::chrono::steady_clock::now() < deadline) {
  }
  scene.middleGaveUp = !scene.highAcquired;
  return nullptr;
}

void* lowBody(void* argument) {
  Scene& scene = *static_cast<Scene*>(argument);
  {
    std::unique_lock<PriorityInheritanceMutex> guard(scene.lock);
    // The middle thread preempts this one at once and starts the high one.
    if (!startOnCore(scene.middle, 2, scene.cpu, middleBody, scene)) {
      scene.startFailed = true;
      return nullptr;
    }
    while (!scene.highStarted && !scene.startFailed) {
    }
  }
  pthread_join(scene.middle, nullptr);
  if (!scene.startFailed) pthread_join(scene.high, nullptr);
  return nullptr;
}

TEST(PriorityInheritanceMutex, HolderRunsAtItsWaitersPriority) {
  Scene scene;
  ASSERT_TRUE(scene.lock.inheritsPriority());
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  while (scene.cpu < CPU_SETSIZE && !CPU_ISSET(scene.cpu, &allowed)) ++scene.cpu;
  pthread_t low{};
  if (!startOnCore(low, 1, scene.cpu, lowBody, scene)) GTEST_SKIP() << "no real-time threads allowed here";
  pthread_join(low, nullptr);
  ASSERT_FALSE(scene.startFailed) << "no real-time threads allowed here";
  EXPECT_TRUE(scene.highAcquired);
  EXPECT_FALSE(scene.middleGaveUp) << "the holder stayed below the spinning thread";
}

TEST(PriorityInheritanceMutex, ExcludesLikeAMutex) {
  PriorityInheritanceMutex lock;
  std::unique_lock<PriorityInheritanceMutex> held(lock);
  std::atomic<bool> tookIt{true};
  pthread_t other{};
  struct Probe {
    PriorityInheritanceMutex* lock;
    std::atomic<bool>* tookIt;
  } probe{&lock, &tookIt};
  ASSERT_EQ(pthread_create(
                &other, nullptr,
                [](void* argument) -> void* {
                  Probe& p = *static_cast<Probe*>(argument);
                  *p.tookIt = p.lock->try_lock();
                  if (*p.tookIt) p.lock->unlock();
                  return nullptr;
                },
                &probe),
            0);
  pthread_join(other, nullptr);
  EXPECT_FALSE(tookIt);
  held.unlock();
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

}  // namespace
