// Large arrays a load is done with, kept until whoever owns this frees them
// all at once: a load that is stopped answers first, and the freeing (which
// costs about a millisecond per few MB given back) happens afterwards, off
// the path of the one waiting for the answer.
//
// Thread contract: one thread at a time (the load's); what it keeps holds
// no reference to the engine, so it may be freed after the engine is gone.
#pragma once

#include <memory>
#include <new>
#include <tuple>
#include <utility>
#include <vector>

namespace IRLib {

class RetiredMemory {
 public:
  // Takes `value`'s contents (left empty). Without memory for the record
  // `value` keeps them, and its owner frees them as before.
  template <typename T>
  void keep(T& value) noexcept {
    try {
      kept.reserve(kept.size() + 1);
      kept.push_back(std::make_shared<T>(std::move(value)));
    } catch (const std::bad_alloc&) {
    }
  }

  bool empty() const { return kept.empty(); }

 private:
  std::vector<std::shared_ptr<void>> kept;
};

// Keeps `values` in `bin` (when given) as the scope ends, whichever way it
// ends, unless dismissed (a step that succeeded frees its arrays at once).
template <typename... T>
class RetireOnExit {
 public:
  explicit RetireOnExit(RetiredMemory* bin, T&... values) : bin(bin), values(values...) {}
  ~RetireOnExit() {
    if (bin != nullptr) std::apply([this](T&... each) { (bin->keep(each), ...); }, values);
  }
  void dismiss() { bin = nullptr; }
  RetireOnExit(const RetireOnExit&) = delete;
  RetireOnExit& operator=(const RetireOnExit&) = delete;

 private:
  RetiredMemory* bin;
  std::tuple<T&...> values;
};

}  // namespace IRLib
