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
  // Two samples a word, in four independent lanes per digest: a long
  // response's key takes a few milliseconds, not a tenth of a second.
  constexpr std::size_t kLanes = 4;
  std::uint64_t first[kLanes], second[kLanes];
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    first[lane] = 0x9e3779b97f4a7c15ull * (lane + 1) ^ count;
    second[lane] = 0xc2b2ae3d27d4eb4full * (lane + 1) + count;
  }
  const std::size_t words = count / 2;
  std::size_t w = 0;
  for (; w + kLanes <= words; w += kLanes) {
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
      std::uint64_t word = 0;
      std::memcpy(&word, samples + 2 * (w + lane), sizeof word);
      first[lane] = mix(first[lane], word, 0xff51afd7ed558ccdull, 33);
      second[lane] = mix(second[lane], word ^ 0x5851f42d4c957f2dull, 0x94d049bb133111ebull, 31);
    }
  }
  // The words left over and an odd last sample, then the lanes in order.
  std::uint64_t a = 0x243f6a8885a308d3ull, b = 0x13198a2e03707344ull;
  for (; w < words; ++w) {
    std::uint64_t word = 0;
    std::memcpy(&word, samples + 2 * w, sizeof word);
    a = mix(a, word, 0xff51afd7ed558ccdull, 33);
    b = mix(b, word ^ 0x5851f42d4c957f2dull, 0x94d049bb133111ebull, 31);
  }
  if (count % 2 != 0) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, samples + count - 1, sizeof bits);
    a = mix(a, bits, 0xff51afd7ed558ccdull, 33);
    b = mix(b, bits ^ 0x5851f42d4c957f2dull, 0x94d049bb133111ebull, 31);
  }
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    a = mix(a, first[lane], 0xff51afd7ed558ccdull, 33);
    b = mix(b, second[lane], 0x94d049bb133111ebull, 31);
  }
  key.digest[0] = a;
  key.digest[1] = b;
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
