// IRLib::InputHistory: the engine's input as it entered the device, block
// by block, kept in the time domain for as long as a response may need it:
// a response prepared while another plays is brought up to it (HistoryCatchUp),
// so that after the swap it plays on the past as if it had always been
// there. Blocks are numbered from the rings' start.
//
// Thread contract: one writer (append, startAt) at a time: the preparing
// thread while the history is its own, the engine's worker once it plays.
// One reader (pin, unpin, block) at a time on a preparing thread, holding
// readerTurn, while the writer goes on; newest any thread; oldest the writer. A pinned block is never
// overwritten: the writer drops its new block instead and the history starts
// again after it (a reader left behind by a render faster than real time
// loses the past, never reads a torn block). The writer never waits.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "irLib/CancellationToken.h"
#include "irLib/EngineConstants.h"

namespace IRLib {

// Blocks a history keeps beyond the response it serves: what the worker may
// add while a preparing thread reads the oldest.
constexpr std::size_t kHistorySlackBlocks = 64;

class InputHistory {
 public:
  // Room for `blocks` engine blocks of stereoChannels channels, silenced in
  // pieces (a long response's history is a hundred MB and more); once
  // `cancel` (optional) is cancelled between two pieces the history is not
  // complete and must not be used. Throws what allocation throws.
  explicit InputHistory(std::size_t blocks, const CancellationToken* cancel = nullptr);

  bool complete() const { return samples.size() == blocks * stereoChannels * partitionLength; }
  InputHistory(const InputHistory&) = delete;
  InputHistory& operator=(const InputHistory&) = delete;

  std::size_t capacity() const { return blocks; }
  // Writer: the next block is number `block`, with nothing before it.
  void startAt(std::uint64_t block);
  // Writer: one partitionLength-sample block per channel.
  void append(const float* const* channels);
  // The number of the next block to come (blocks appended so far).
  std::uint64_t newest() const { return published.load(std::memory_order_acquire); }
  // Reader: the oldest block from `wanted` on that is intact and stays so
  // until unpin (or until the reader pins a later one).
  std::uint64_t pin(std::uint64_t wanted);
  void unpin() { pinned.store(kNothingPinned, std::memory_order_seq_cst); }
  // Reader: channel `channel` of a block from pin on, before newest; the
  // writer: of a block from oldest on.
  const float* block(std::uint64_t number, std::size_t channel) const;
  // Writer: the oldest block it holds unbroken up to newest.
  std::uint64_t oldest() const;
  // Held by a reader for all its reading: two would pin over each other.
  std::mutex& readerTurn() { return readers; }

 private:
  static constexpr std::uint64_t kNothingPinned = ~std::uint64_t{0};
  float* slot(std::uint64_t number, std::size_t channel) {
    return samples.data() + ((number % blocks) * stereoChannels + channel) * partitionLength;
  }

  const std::size_t blocks;
  std::vector<float> samples;
  // The block being written (one past it), the blocks published, and the
  // first block of the unbroken run that ends at published.
  std::atomic<std::uint64_t> writing{0};
  std::atomic<std::uint64_t> published{0};
  std::atomic<std::uint64_t> firstKept{0};
  std::atomic<std::uint64_t> pinned{kNothingPinned};
  std::mutex readers;
};

}  // namespace IRLib
