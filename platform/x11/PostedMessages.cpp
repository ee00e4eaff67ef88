#include "platform/x11/PostedMessages.h"

#include <array>
#include <atomic>

namespace qmui {

namespace {

// A bounded multi-producer queue in the manner of Vyukov's array queue: each
// cell carries a sequence number that says whose turn it is, so producers
// claim cells with one compare-and-swap and never wait for each other.
struct Cell {
  std::atomic<std::uint64_t> sequence{0};
  std::uint64_t generation = 0;
  PostedMessage message;
};

// The newest coalesced post of one key: `pendingGeneration` names the window
// it is for, 0 once taken.
struct CoalescedCell {
  std::atomic<std::uint64_t> pendingGeneration{0};
  std::atomic<UINT> message{0};
  std::atomic<LPARAM> value{0};
};

struct Slot {
  std::atomic<std::uint64_t> liveGeneration{0};  // 0 while unused
  std::uint64_t lastGeneration = 0;              // UI thread only
  std::atomic<std::uint64_t> enqueuePosition{0};
  std::uint64_t dequeuePosition = 0;  // UI thread only
  std::array<Cell, kPostedQueueCapacity> cells;
  std::array<CoalescedCell, kCoalescedKeys> coalesced;
};

std::array<Slot, kWindowHandleSlots> slots;
// Whether a slot is handed out; UI thread only.
std::array<bool, kWindowHandleSlots> slotTaken{};

constexpr unsigned kSlotBits = 8;

HWND makeHandle(unsigned slot, std::uint64_t generation) {
  return (generation << kSlotBits) | (slot + 1);
}
bool splitHandle(HWND handle, unsigned& slot, std::uint64_t& generation) {
  const std::uint64_t slotPart = handle & ((1u << kSlotBits) - 1);
  if (slotPart == 0 || slotPart > kWindowHandleSlots) return false;
  slot = static_cast<unsigned>(slotPart - 1);
  generation = handle >> kSlotBits;
  return generation != 0;
}

// Cells start with their own index as sequence; done once, since a queue
// keeps running across the generations of its slot (a reset could race with
// a post that passed its generation check just before a release).
void prepareQueues() {
  static bool prepared = false;
  if (prepared) return;
  for (Slot& slot : slots)
    for (unsigned i = 0; i < kPostedQueueCapacity; ++i)
      slot.cells[i].sequence.store(i, std::memory_order_relaxed);
  prepared = true;
}

unsigned nextSlotToTry = 0;

// Frees the cells a released window left unread, so its successor starts
// with the whole capacity (a post racing with the release may still land
// later; it carries the old generation and is skipped when taken).
void discardUnread(Slot& slot) {
  while (true) {
    Cell& cell = slot.cells[slot.dequeuePosition % kPostedQueueCapacity];
    if (cell.sequence.load(std::memory_order_acquire) != slot.dequeuePosition + 1) return;
    cell.sequence.store(slot.dequeuePosition + kPostedQueueCapacity, std::memory_order_release);
    ++slot.dequeuePosition;
  }
}

}  // namespace

HWND allocateWindowHandle() {
  prepareQueues();
  // Round robin, so that a slot just released is reused last.
  for (unsigned attempt = 0; attempt < kWindowHandleSlots; ++attempt) {
    const unsigned index = (nextSlotToTry + attempt) % kWindowHandleSlots;
    if (slotTaken[index]) continue;
    Slot& slot = slots[index];
    slotTaken[index] = true;
    nextSlotToTry = (index + 1) % kWindowHandleSlots;
    // Messages left from the slot's previous window carry the old generation
    // and are dropped as they are taken.
    discardUnread(slot);
    const std::uint64_t generation = ++slot.lastGeneration;
    slot.liveGeneration.store(generation, std::memory_order_release);
    return makeHandle(index, generation);
  }
  return kNoWindow;
}

void releaseWindowHandle(HWND handle) {
  unsigned index = 0;
  std::uint64_t generation = 0;
  if (!splitHandle(handle, index, generation)) return;
  Slot& slot = slots[index];
  if (slot.liveGeneration.load(std::memory_order_relaxed) != generation) return;
  slot.liveGeneration.store(0, std::memory_order_release);
  slotTaken[index] = false;
}

namespace {

bool takeCoalescedMessage(Slot& slot, std::uint64_t generation, PostedMessage& message) {
  for (unsigned key = 0; key < kCoalescedKeys; ++key) {
    CoalescedCell& cell = slot.coalesced[key];
    if (cell.pendingGeneration.load(std::memory_order_relaxed) == 0) continue;
    // Taken before the value is read: a post landing in between is seen now
    // or raises the flag again, so the newest value is never lost.
    if (cell.pendingGeneration.exchange(0, std::memory_order_acq_rel) != generation) continue;
    message = PostedMessage{cell.message.load(std::memory_order_acquire), key,
                            cell.value.load(std::memory_order_acquire)};
    return true;
  }
  return false;
}

bool takeQueuedMessage(Slot& slot, std::uint64_t generation, PostedMessage& message) {
  while (slot.liveGeneration.load(std::memory_order_acquire) == generation) {
    Cell& cell = slot.cells[slot.dequeuePosition % kPostedQueueCapacity];
    const std::uint64_t sequence = cell.sequence.load(std::memory_order_acquire);
    if (sequence != slot.dequeuePosition + 1) return false;  // empty (or a post mid-write)
    const bool current = cell.generation == generation;
    message = cell.message;
    cell.sequence.store(slot.dequeuePosition + kPostedQueueCapacity, std::memory_order_release);
    ++slot.dequeuePosition;
    if (current) return true;
  }
  return false;
}

}  // namespace

bool takePostedMessage(HWND handle, PostedMessage& message) {
  unsigned index = 0;
  std::uint64_t generation = 0;
  if (!splitHandle(handle, index, generation)) return false;
  Slot& slot = slots[index];
  if (takeQueuedMessage(slot, generation, message)) return true;
  return slot.liveGeneration.load(std::memory_order_acquire) == generation &&
         takeCoalescedMessage(slot, generation, message);
}

BOOL postCoalescedMessage(HWND window, UINT message, unsigned key, LPARAM lParam) {
  unsigned index = 0;
  std::uint64_t generation = 0;
  if (key >= kCoalescedKeys || !splitHandle(window, index, generation)) return FALSE;
  Slot& slot = slots[index];
  if (slot.liveGeneration.load(std::memory_order_acquire) != generation) return FALSE;
  CoalescedCell& cell = slot.coalesced[key];
  cell.message.store(message, std::memory_order_release);
  cell.value.store(lParam, std::memory_order_release);
  cell.pendingGeneration.store(generation, std::memory_order_release);
  return TRUE;
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  unsigned index = 0;
  std::uint64_t generation = 0;
  if (!splitHandle(window, index, generation)) return FALSE;
  Slot& slot = slots[index];
  if (slot.liveGeneration.load(std::memory_order_acquire) != generation) return FALSE;
  std::uint64_t position = slot.enqueuePosition.load(std::memory_order_relaxed);
  while (true) {
    Cell& cell = slot.cells[position % kPostedQueueCapacity];
    const std::uint64_t sequence = cell.sequence.load(std::memory_order_acquire);
    if (sequence == position) {
      if (slot.enqueuePosition.compare_exchange_weak(position, position + 1,
                                                     std::memory_order_relaxed)) {
        cell.generation = generation;
        cell.message = PostedMessage{message, wParam, lParam};
        cell.sequence.store(position + 1, std::memory_order_release);
        return TRUE;
      }
    } else if (sequence < position) {
      return FALSE;  // full
    } else {
      position = slot.enqueuePosition.load(std::memory_order_relaxed);
    }
  }
}

}  // namespace qmui
