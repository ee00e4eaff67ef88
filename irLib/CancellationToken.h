// A request to stop a long piece of work early, checked by the work between
// its steps and between the pieces of its long steps.
//
// Thread contract: cancel, isCancelled and checkCount from any thread,
// lock-free; reset and cancelAtCheck only while no work checks the token.
#pragma once

#include <atomic>
#include <cstdint>

namespace IRLib {

class CancellationToken {
 public:
  void cancel() { cancelled.store(true, std::memory_order_release); }
  // Every call is one check: the work's piece boundaries are counted.
  bool isCancelled() const {
    const std::uint64_t check = checks.fetch_add(1, std::memory_order_relaxed) + 1;
    // Every check from that one on answers cancelled by itself: work checking
    // from several threads stops at once, whichever thread made that check.
    const std::uint64_t cancelling = cancellingCheck.load(std::memory_order_relaxed);
    if (cancelling != 0 && check >= cancelling) {
      cancelled.store(true, std::memory_order_release);
      return true;
    }
    return cancelled.load(std::memory_order_acquire);
  }
  // Whether the work was stopped, without counting a check: asked after a
  // step failed, to tell a stop from a fault.
  bool wasCancelled() const { return cancelled.load(std::memory_order_acquire); }
  void reset() {
    cancelled.store(false, std::memory_order_release);
    checks.store(0, std::memory_order_relaxed);
    cancellingCheck.store(0, std::memory_order_relaxed);
  }

  // How often the work asked; a test counts a step's pieces with it.
  std::uint64_t checkCount() const { return checks.load(std::memory_order_relaxed); }
  // The token cancels itself at its `check`-th check (1 the first; 0 never):
  // a test stops the work at a chosen piece boundary without a second thread.
  void cancelAtCheck(std::uint64_t check) { cancellingCheck.store(check, std::memory_order_relaxed); }

 private:
  mutable std::atomic<bool> cancelled{false};
  mutable std::atomic<std::uint64_t> checks{0};
  std::atomic<std::uint64_t> cancellingCheck{0};
};

// True when `cancel` is given and cancelled.
inline bool cancelRequested(const CancellationToken* cancel) { return cancel != nullptr && cancel->isCancelled(); }
// True when `cancel` is given and was cancelled; not a check.
inline bool wasCancelled(const CancellationToken* cancel) { return cancel != nullptr && cancel->wasCancelled(); }

}  // namespace IRLib
