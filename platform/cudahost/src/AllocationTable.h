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
    // The last allocation that starts at or before `start`.
    const std::size_t after = firstAtOrAfter(start + 1);
    if (after == 0) return false;
    const Entry& entry = entries[after - 1];
    return start - entry.base <= entry.block.bytes && bytes <= entry.block.bytes - (start - entry.base);
  }

  // Throws what the array's growth throws.
  void insert(std::uintptr_t base, Block block) {
    const std::size_t at = firstAtOrAfter(base);
    if (startsAt(at, base)) {
      entries[at].block = block;
      return;
    }
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), Entry{base, block});
  }

  // The allocation that starts at `base`, or null.
  const Block* find(std::uintptr_t base) const {
    const std::size_t at = firstAtOrAfter(base);
    return startsAt(at, base) ? &entries[at].block : nullptr;
  }

  bool erase(std::uintptr_t base) {
    const std::size_t at = firstAtOrAfter(base);
    if (!startsAt(at, base)) return false;
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(at));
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

  // The index of the first allocation that starts at or after `address`.
  std::size_t firstAtOrAfter(std::uintptr_t address) const {
    const auto at = std::lower_bound(entries.begin(), entries.end(), address,
                                     [](const Entry& entry, std::uintptr_t value) { return entry.base < value; });
    return static_cast<std::size_t>(at - entries.begin());
  }

  bool startsAt(std::size_t index, std::uintptr_t base) const {
    return index < entries.size() && entries[index].base == base;
  }

  std::vector<Entry> entries;
};

}  // namespace hostgpu::detail
