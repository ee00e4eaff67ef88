#include "irLib/SpectraCache.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace IRLib {

namespace {

struct Entry {
  SpectraKey key;
  std::weak_ptr<const CudaLib::Memory> spectra;
};

std::mutex registryLock;
std::vector<Entry>& registry() {
  static std::vector<Entry> entries;
  return entries;
}

// Two unrelated word-at-a-time mixes; both must collide for two
// different responses to be taken for one.
std::uint64_t mix(std::uint64_t state, std::uint64_t word, std::uint64_t multiplier, int shift) {
  state ^= word;
  state *= multiplier;
  return state ^ (state >> shift);
}

}  // namespace

SpectraKey SpectraKey::of(const float* samples, std::size_t count, std::size_t partitions,
                          std::uint32_t partitionLength, std::int32_t device) {
  SpectraKey key;
  key.samples = count;
  key.partitions = partitions;
  key.partitionLength = partitionLength;
  key.device = device;
  std::uint64_t first = 0x9e3779b97f4a7c15ull ^ count;
  std::uint64_t second = 0xc2b2ae3d27d4eb4full + count;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, samples + i, sizeof bits);
    const std::uint64_t word = (std::uint64_t{bits} << 32) | i;
    first = mix(first, word, 0xff51afd7ed558ccdull, 33);
    second = mix(second, word ^ 0x5851f42d4c957f2dull, 0x94d049bb133111ebull, 31);
  }
  key.digest[0] = first;
  key.digest[1] = second;
  return key;
}

bool SpectraKey::operator==(const SpectraKey& other) const {
  return digest[0] == other.digest[0] && digest[1] == other.digest[1] && samples == other.samples &&
         partitions == other.partitions && partitionLength == other.partitionLength && device == other.device;
}

std::shared_ptr<const CudaLib::Memory> SpectraCache::find(const SpectraKey& key) {
  std::lock_guard<std::mutex> hold(registryLock);
  std::vector<Entry>& entries = registry();
  entries.erase(std::remove_if(entries.begin(), entries.end(), [](const Entry& e) { return e.spectra.expired(); }),
                entries.end());
  for (const Entry& entry : entries)
    if (entry.key == key) return entry.spectra.lock();
  return nullptr;
}

void SpectraCache::keep(const SpectraKey& key, const std::shared_ptr<const CudaLib::Memory>& spectra) {
  std::lock_guard<std::mutex> hold(registryLock);
  try {
    registry().push_back(Entry{key, spectra});
  } catch (const std::bad_alloc&) {
    // Not shared: the convolver keeps its own all the same.
  }
}

}  // namespace IRLib
