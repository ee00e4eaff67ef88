// Fails the soak on any hang: each thread marks when it enters and leaves a
// call into the plug-in; a call that has not returned after the limit ends
// the process with a report of what every thread was doing.
//
// Thread contract: enter/leave from the thread that owns the slot; start and
// stop from one controlling thread; the check runs on the watchdog's own.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace soak {

class Watchdog {
 public:
  enum Slot { kAudio, kAutomationA, kAutomationB, kInterface, kSlotCount };
  static constexpr int kHungExitCode = 3;

  ~Watchdog() { stop(); }

  void start(double limitSeconds);
  void stop();
  void enter(Slot slot, std::string what);
  void leave(Slot slot);

 private:
  struct Activity {
    bool busy = false;
    std::chrono::steady_clock::time_point since;
    std::string what;
  };

  void watch();
  [[noreturn]] void reportHang(Slot slot);

  std::mutex lock;
  std::condition_variable stopped;
  bool stopping = false;
  std::array<Activity, kSlotCount> activities;
  std::chrono::duration<double> limit{0.0};
  std::thread thread;
};

}  // namespace soak
