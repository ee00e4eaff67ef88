// IRLib::PriorityInheritanceMutex: a mutex whose holder runs at the priority
// of its most urgent waiter, usable with std::lock_guard and std::unique_lock.
//
// Thread contract: any thread may lock and unlock; it exists for a lock that
// a host's real-time audio thread shares with a worker of lower priority.
// With a plain mutex a worker preempted while holding it (on a busy machine,
// by anything at normal priority) keeps the audio thread waiting for as long
// as the scheduler leaves it off a core: tens of milliseconds. Inheriting the
// waiter's priority lets the holder finish its copy at once. An uncontended
// lock and unlock stay in user space (no system call), as a plain mutex's do.
#pragma once

#include <pthread.h>

namespace IRLib {

class PriorityInheritanceMutex {
 public:
  // Falls back to a plain mutex where the system has no priority
  // inheritance; inheritsPriority() tells which.
  PriorityInheritanceMutex();
  ~PriorityInheritanceMutex();
  PriorityInheritanceMutex(const PriorityInheritanceMutex&) = delete;
  PriorityInheritanceMutex& operator=(const PriorityInheritanceMutex&) = delete;

  void lock();
  bool try_lock();
  void unlock();
  bool inheritsPriority() const { return inheriting; }

 private:
  pthread_mutex_t handle;
  bool inheriting = false;
};

}  // namespace IRLib
