// AutoResetEvent: a binary event that releases one wait and clears itself.
//
// Thread contract: set, reset and wait may be called from any thread. A set
// that nobody waits for stays until the next wait; two sets before one wait
// merge into one. wait has no time-out. set takes a short internal lock and
// never allocates, so the audio thread may call it.
//
// Creation cannot fail: std::mutex and std::condition_variable are
// constructed without any call that reports an error (libstdc++ initialises
// both statically), so there is no "Trigger failed" path to take.
#pragma once

#include <condition_variable>
#include <mutex>

namespace IRLib {

class AutoResetEvent {
 public:
  AutoResetEvent() = default;
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  void set();
  void reset();
  // Blocks until the event is set, then clears it.
  void wait();

 private:
  std::mutex lock;
  std::condition_variable signalled;
  bool isSet = false;
};

}  // namespace IRLib
