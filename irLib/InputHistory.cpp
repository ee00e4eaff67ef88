#include "irLib/InputHistory.h"

#include <algorithm>
#include <cstring>

namespace IRLib {

namespace {
// Samples silenced between two checks: about a millisecond.
constexpr std::size_t kSamplesPerPiece = 262144;
}  // namespace

InputHistory::InputHistory(std::size_t blockCount, const CancellationToken* cancel)
    : blocks(std::max<std::size_t>(blockCount, 1)) {
  const std::size_t total = blocks * stereoChannels * partitionLength;
  samples.reserve(total);
  while (samples.size() < total) {
    if (cancelRequested(cancel)) return;
    samples.resize(std::min(total, samples.size() + kSamplesPerPiece), 0.0f);
  }
}

void InputHistory::startAt(std::uint64_t block) {
  writing.store(block, std::memory_order_seq_cst);
  firstKept.store(block, std::memory_order_release);
  published.store(block, std::memory_order_release);
}

void InputHistory::append(const float* const* channels) {
  const std::uint64_t number = published.load(std::memory_order_relaxed);
  // Announced before the pin is read: a reader that pins after this sees it
  // (both are sequentially consistent) and keeps off the slot.
  writing.store(number + 1, std::memory_order_seq_cst);
  const std::uint64_t pin = pinned.load(std::memory_order_seq_cst);
  if (pin != kNothingPinned && number >= blocks && number - blocks >= pin) {
    // The slot still holds a block a reader needs: this one is lost, and
    // the unbroken past starts after it.
    firstKept.store(number + 1, std::memory_order_release);
  } else {
    for (std::size_t c = 0; c < stereoChannels; ++c)
      std::memcpy(slot(number, c), channels[c], std::size_t{partitionLength} * sizeof(float));
  }
  published.store(number + 1, std::memory_order_release);
}

std::uint64_t InputHistory::pin(std::uint64_t wanted) {
  for (;;) {
    pinned.store(wanted, std::memory_order_seq_cst);
    const std::uint64_t inWriting = writing.load(std::memory_order_seq_cst);
    // Slots of blocks from inWriting - blocks on are not being overwritten,
    // and from now on the writer sees the pin.
    std::uint64_t oldest = inWriting > blocks ? inWriting - blocks : 0;
    oldest = std::max(oldest, firstKept.load(std::memory_order_acquire));
    if (wanted >= oldest) return wanted;
    wanted = oldest;
  }
}

std::uint64_t InputHistory::oldest() const {
  const std::uint64_t next = published.load(std::memory_order_relaxed);
  return std::max(next > blocks ? next - blocks : 0, firstKept.load(std::memory_order_relaxed));
}

const float* InputHistory::block(std::uint64_t number, std::size_t channel) const {
  return samples.data() + ((number % blocks) * stereoChannels + channel) * partitionLength;
}

}  // namespace IRLib
