// A request to stop a long piece of work early, checked by the work between
// its steps.
//
// Thread contract: cancel and isCancelled from any thread, lock-free; reset
// only while no work checks the token.
#pragma once

#include <atomic>

namespace IRLib {

class CancellationToken {
 public:
  void cancel() { cancelled.store(true, std::memory_order_release); }
  bool isCancelled() const { return cancelled.load(std::memory_order_acquire); }
  void reset() { cancelled.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> cancelled{false};
};

}  // namespace IRLib
