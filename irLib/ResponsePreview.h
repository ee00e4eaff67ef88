// IRLib::ResponsePreview: the response itself, played once through the
// output when the user asks to hear the room ("Listen"), and the stereo
// buffer it plays from.
//
// Thread contract: `publish` on one non-audio thread at a time (the engine's
// worker, at each response it swaps in; it also frees what the audio thread
// let go); `play` from any thread; `addTo` on the audio thread only, which
// neither allocates, frees nor locks: buffers pass through three atomic
// pointers (pending -> current -> retired).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "irLib/CancellationToken.h"

namespace IRLib {

class PreviewBuffer {
 public:
  // What a signal in both inputs hears from `channels` (mono; L, R; or the
  // true-stereo paths LL, LR, RL, RR). With an `owner` that keeps
  // `channels` alive and unchanged, mono and stereo are read where they
  // are instead of copied: a long response is then held once, not twice.
  // A copy is made in pieces; null once `cancel` (optional) is cancelled
  // between two of them.
  static std::unique_ptr<PreviewBuffer> fromResponse(const std::vector<std::vector<float>>& channels,
                                                     std::shared_ptr<const void> owner = nullptr,
                                                     const CancellationToken* cancel = nullptr);

  const float* left() const { return leftSamples; }
  const float* right() const { return rightSamples; }
  std::size_t frames() const { return count; }

 private:
  std::shared_ptr<const void> owner;
  std::vector<float> ownLeft, ownRight;
  const float* leftSamples = nullptr;
  const float* rightSamples = nullptr;
  std::size_t count = 0;
};

// Every buffer a ResponsePreview held, for its owner to free where it likes.
struct HeldPreviews {
  std::unique_ptr<PreviewBuffer> pending, current, retired;
};

class ResponsePreview {
 public:
  ResponsePreview() = default;
  ~ResponsePreview();
  ResponsePreview(const ResponsePreview&) = delete;
  ResponsePreview& operator=(const ResponsePreview&) = delete;

  // The response the next `play` plays; a playing one stops. Null: nothing
  // to play (a load under way).
  void publish(std::unique_ptr<PreviewBuffer> next) noexcept;
  // From the start at the next audio block; again while playing restarts.
  void play() noexcept { playRequests.fetch_add(1, std::memory_order_acq_rel); }
  // Adds the next `frames` of a playing response to the outputs. A call
  // while another runs (a host calling from two threads at once) adds nothing.
  void addTo(float* left, float* right, std::size_t frames) noexcept;
  // Its owner, once no thread plays or publishes any more: takes every
  // buffer out (nothing is left to play).
  HeldPreviews releaseAll() noexcept;

 private:
  void addPlaying(float* left, float* right, std::size_t frames) noexcept;

  std::atomic<PreviewBuffer*> pending{nullptr};
  std::atomic<PreviewBuffer*> retired{nullptr};
  std::atomic<std::uint64_t> playRequests{0};
  std::atomic<bool> adding{false};  // a call is inside addTo
  // The audio thread's own.
  PreviewBuffer* current = nullptr;
  std::size_t position = 0;
  std::uint64_t playsSeen = 0;
};

}  // namespace IRLib
