#include "irLib/SampleRing.h"

#include <algorithm>
#include <cstring>

namespace IRLib {

SampleRing::SampleRing(std::uint32_t capacity) : storage(capacity, 0.0f) {}

bool SampleRing::write(const float* source, std::uint32_t n) {
  // 64-bit sum: count + n cannot wrap past the capacity test.
  if (static_cast<std::uint64_t>(count) + n > storage.size()) return false;
  if (n == 0) return true;
  const std::uint32_t untilEnd = capacity() - writePos;
  const std::uint32_t first = std::min(n, untilEnd);
  std::memcpy(storage.data() + writePos, source, first * sizeof(float));
  std::memcpy(storage.data(), source + first, (n - first) * sizeof(float));
  writePos = (n < untilEnd) ? writePos + n : n - untilEnd;
  count += n;
  return true;
}

bool SampleRing::read(float* destination, std::uint32_t n) {
  if (count < n) return false;
  if (n == 0) return true;
  const std::uint32_t untilEnd = capacity() - readPos;
  const std::uint32_t first = std::min(n, untilEnd);
  std::memcpy(destination, storage.data() + readPos, first * sizeof(float));
  std::memcpy(destination + first, storage.data(), (n - first) * sizeof(float));
  readPos = (n < untilEnd) ? readPos + n : n - untilEnd;
  count -= n;
  return true;
}

bool SampleRing::readAdding(float* destination, std::uint32_t n) {
  if (count < n) return false;
  if (n == 0) return true;
  const std::uint32_t untilEnd = capacity() - readPos;
  const std::uint32_t first = std::min(n, untilEnd);
  const float* head = storage.data() + readPos;
  for (std::uint32_t i = 0; i < first; ++i) destination[i] += head[i];
  for (std::uint32_t i = first; i < n; ++i) destination[i] += storage[i - first];
  readPos = (n < untilEnd) ? readPos + n : n - untilEnd;
  count -= n;
  return true;
}

void SampleRing::prime(std::uint32_t n) {
  n = std::min(n, capacity());
  readPos = 0;
  count = n;
  writePos = (n == capacity()) ? 0 : n;
}

}  // namespace IRLib
