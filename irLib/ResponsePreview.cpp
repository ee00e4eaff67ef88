#include "irLib/ResponsePreview.h"

#include <algorithm>
#include <new>

#include "irLib/DeferredRelease.h"

namespace IRLib {

namespace {

// Samples copied (and summed) between two checks: about a millisecond.
constexpr std::size_t kSamplesPerPiece = 262144;

// `from`, plus `added` (when given) where both have samples, grown piece by
// piece; false once `cancel` is cancelled between two pieces.
bool gather(const std::vector<float>& from, const std::vector<float>* added, std::vector<float>& into,
            const CancellationToken* cancel) {
  into.reserve(from.size());
  for (std::size_t first = 0; first < from.size(); first += kSamplesPerPiece) {
    if (cancelRequested(cancel)) return false;
    const std::size_t last = std::min(from.size(), first + kSamplesPerPiece);
    into.insert(into.end(), from.begin() + static_cast<std::ptrdiff_t>(first),
                from.begin() + static_cast<std::ptrdiff_t>(last));
    if (added == nullptr) continue;
    for (std::size_t t = first; t < last && t < added->size(); ++t) into[t] += (*added)[t];
  }
  return true;
}

}  // namespace

std::unique_ptr<PreviewBuffer> PreviewBuffer::fromResponse(const std::vector<std::vector<float>>& channels,
                                                           std::shared_ptr<const void> owner,
                                                           const CancellationToken* cancel) {
  auto buffer = std::make_unique<PreviewBuffer>();
  if (channels.empty()) return buffer;
  // Output L gathers the paths into L: channel 0 (and R>L of true stereo).
  const bool trueStereo = channels.size() == 4;
  const std::vector<float>& left = channels[0];
  const std::vector<float>& right = channels.size() > 1 ? channels[1] : channels[0];
  buffer->count = std::min(left.size(), right.size());
  if (owner != nullptr && !trueStereo) {
    buffer->owner = std::move(owner);
    buffer->leftSamples = left.data();
    buffer->rightSamples = right.data();
    return buffer;
  }
  if (!gather(left, trueStereo ? &channels[2] : nullptr, buffer->ownLeft, cancel) ||
      !gather(right, trueStereo ? &channels[3] : nullptr, buffer->ownRight, cancel)) {
    DeferredRelease::shared().take(std::move(buffer));
    return nullptr;
  }
  buffer->leftSamples = buffer->ownLeft.data();
  buffer->rightSamples = buffer->ownRight.data();
  return buffer;
}

HeldPreviews ResponsePreview::releaseAll() noexcept {
  HeldPreviews held;
  held.pending.reset(pending.exchange(nullptr));
  held.retired.reset(retired.exchange(nullptr));
  held.current.reset(current);
  current = nullptr;
  position = 0;
  return held;
}

ResponsePreview::~ResponsePreview() {
  delete pending.exchange(nullptr);
  delete retired.exchange(nullptr);
  delete current;
}

void ResponsePreview::publish(std::unique_ptr<PreviewBuffer> next) noexcept {
  delete retired.exchange(nullptr, std::memory_order_acq_rel);
  if (!next) next.reset(new (std::nothrow) PreviewBuffer());
  // One the audio thread never took is dropped here.
  delete pending.exchange(next.release(), std::memory_order_acq_rel);
}

void ResponsePreview::addTo(float* left, float* right, std::size_t frames) noexcept {
  if (adding.exchange(true, std::memory_order_acquire)) return;
  addPlaying(left, right, frames);
  adding.store(false, std::memory_order_release);
}

void ResponsePreview::addPlaying(float* left, float* right, std::size_t frames) noexcept {
  // A new response is taken once the previous one has been let go of.
  if (retired.load(std::memory_order_acquire) == nullptr) {
    if (PreviewBuffer* next = pending.exchange(nullptr, std::memory_order_acq_rel)) {
      retired.store(current, std::memory_order_release);
      current = next;
      position = current->frames();  // stopped
    }
  }
  const std::uint64_t requests = playRequests.load(std::memory_order_acquire);
  if (requests != playsSeen) {
    playsSeen = requests;
    position = 0;
  }
  if (current == nullptr || left == nullptr || right == nullptr) return;
  const std::size_t size = current->frames();
  const std::size_t count = position < size ? std::min(frames, size - position) : 0;
  const float* fromLeft = current->left();
  const float* fromRight = current->right();
  for (std::size_t t = 0; t < count; ++t) {
    left[t] += fromLeft[position + t];
    right[t] += fromRight[position + t];
  }
  position += count;
}

}  // namespace IRLib
