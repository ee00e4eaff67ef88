// IRLib::DeferredRelease: frees what the engine is done with on a thread of
// its own. A destructor, or a load that was stopped, hands over what it made
// (hundreds of MB for a long response: about a millisecond per few MB to
// give back) and returns at once instead of waiting for the freeing.
//
// Thread contract: take, waitUntilIdle and takenCount from any thread but
// the audio thread (take locks and allocates). The releasing thread frees
// one item at a time, with the device the item was handed over on made
// current. The process's instance frees what it still holds and ends its
// thread when the library is unloaded or the process exits, so no code of
// the library runs once it is gone. Without a thread (the system refused
// one) or memory for the record, take frees the item on its caller's thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace IRLib {

class DeferredRelease {
 public:
  // The process's instance, its thread started at the first take.
  static DeferredRelease& shared();

  DeferredRelease() = default;
  ~DeferredRelease();
  DeferredRelease(const DeferredRelease&) = delete;
  DeferredRelease& operator=(const DeferredRelease&) = delete;

  // Takes `value`'s contents (left moved from) to be freed later, with
  // device `device` current (-1: the calling thread's active device).
  template <typename T>
  void take(T&& value, int device = -1) noexcept {
    static_assert(!std::is_lvalue_reference_v<T>, "take moves: pass std::move(value)");
    std::shared_ptr<void> item;
    try {
      item = std::make_shared<std::decay_t<T>>(std::forward<T>(value));
    } catch (...) {
      return;  // `value` still holds its contents: its owner frees them
    }
    takeItem(std::move(item), device);
  }
  // Waits until everything handed over so far has been freed.
  void waitUntilIdle();
  // Items handed over since the process started.
  std::uint64_t takenCount() const;

 private:
  struct Item {
    std::shared_ptr<void> contents;
    int device = 0;
  };
  void takeItem(std::shared_ptr<void> item, int device) noexcept;
  bool startLocked();
  void run();

  mutable std::mutex lock;
  std::condition_variable workArrived;
  std::condition_variable allFreed;
  std::deque<Item> items;
  std::uint64_t taken = 0;
  bool freeing = false;
  bool stopping = false;
  std::thread releaser;
};

}  // namespace IRLib
