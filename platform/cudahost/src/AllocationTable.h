// The runtime's record of its allocations: start address, size and device,
// sorted by address in one array. Every copy and transform looks up its
// ranges here; with thousands of allocations (hundreds of engines) a binary
// search over one array meets a handful of cache lines, where a tree's
// nodes, spread over the heap, each cost a miss.
//
// Thread contract: none of its own; the runtime guards each table with its
// allocation lock.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace hostgpu::detail {

struct Block {
  std::size_t bytes;
  int device;
};

class AllocationTable {
 public:
  // True when [start, start + bytes) lies inside one allocation.
  bool contains(std::uintptr_t start, std::size_t bytes) const {
    auto next = std::upper_bound(entries.begin(), entries.end(), start,
                                 [](std::uintptr_t value, const Entry& entry) { return value < entry.base; });
    if (next == entries.begin()) return false;
    const Entry& entry = *std::prev(next);
    return start - entry.base <= entry.block.bytes && bytes <= entry.block.bytes - (start - entry.base);
  }

  // Throws what the array's growth throws.
  void insert(std::uintptr_t base, Block block) {
    const auto at = lowerBound(base);
    if (at != entries.end() && at->base == base) {
      at->block = block;
      return;
    }
    entries.insert(at, Entry{base, block});
  }

  // The allocation that starts at `base`, or null.
  const Block* find(std::uintptr_t base) const {
    const auto at = std::lower_bound(entries.begin(), entries.end(), base,
                                     [](const Entry& entry, std::uintptr_t value) { return entry.base < value; });
    return at != entries.end() && at->base == base ? &at->block : nullptr;
  }

  bool erase(std::uintptr_t base) {
    const auto at = lowerBound(base);
    if (at == entries.end() || at->base != base) return false;
    entries.erase(at);
    return true;
  }

  std::size_t size() const { return entries.size(); }

  std::size_t totalBytes() const {
    std::size_t total = 0;
    for (const Entry& entry : entries) total += entry.block.bytes;
    return total;
  }

 private:
  struct Entry {
    std::uintptr_t base;
    Block block;
  };

  std::vector<Entry>::iterator lowerBound(std::uintptr_t base) {
    return std::lower_bound(entries.begin(), entries.end(), base,
                            [](const Entry& entry, std::uintptr_t value) { return entry.base < value; });
  }

  std::vector<Entry> entries;
};

}  // namespace hostgpu::detail
