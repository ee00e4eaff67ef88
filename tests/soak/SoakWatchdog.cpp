#include "SoakWatchdog.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace soak {

namespace {

const char* const kSlotNames[] = {"audio thread", "automation thread A", "automation thread B",
                                  "user-interface thread"};

}  // namespace

void Watchdog::start(double limitSeconds) {
  limit = std::chrono::duration<double>(limitSeconds);
  stopping = false;
  thread = std::thread([this] { watch(); });
}

void Watchdog::stop() {
  {
    std::lock_guard<std::mutex> guard(lock);
    stopping = true;
  }
  stopped.notify_all();
  if (thread.joinable()) thread.join();
}

void Watchdog::enter(Slot slot, std::string what) {
  std::lock_guard<std::mutex> guard(lock);
  activities[slot] = Activity{true, std::chrono::steady_clock::now(), std::move(what)};
}

void Watchdog::leave(Slot slot) {
  std::lock_guard<std::mutex> guard(lock);
  activities[slot].busy = false;
}

void Watchdog::watch() {
  std::unique_lock<std::mutex> guard(lock);
  while (!stopped.wait_for(guard, std::chrono::milliseconds(250), [this] { return stopping; })) {
    const auto now = std::chrono::steady_clock::now();
    for (int slot = 0; slot < kSlotCount; ++slot) {
      const Activity& activity = activities[static_cast<std::size_t>(slot)];
      if (activity.busy && now - activity.since > limit) reportHang(static_cast<Slot>(slot));
    }
  }
}

void Watchdog::reportHang(Slot slot) {
  const auto now = std::chrono::steady_clock::now();
  std::fprintf(stderr, "soak: HANG: the %s made no progress for %.0f s\n", kSlotNames[slot], limit.count());
  for (int other = 0; other < kSlotCount; ++other) {
    const Activity& activity = activities[static_cast<std::size_t>(other)];
    if (activity.busy) {
      std::fprintf(stderr, "soak:   %s: in %s for %.1f s\n", kSlotNames[other], activity.what.c_str(),
                   std::chrono::duration<double>(now - activity.since).count());
    } else {
      std::fprintf(stderr, "soak:   %s: not in the plug-in\n", kSlotNames[other]);
    }
  }
  std::fflush(stderr);
  // Where gdb is installed, the stacks of every thread tell where it hangs.
  if (std::system("command -v gdb >/dev/null 2>&1") == 0) {
    const std::string command = "gdb -p " + std::to_string(getpid()) +
                                " -batch -ex 'thread apply all bt' 1>&2 2>/dev/null";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "soak: no stacks from gdb\n");
  }
  std::_Exit(kHungExitCode);
}

}  // namespace soak
