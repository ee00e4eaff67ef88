#include "irLib/ResponsePreview.h"

#include <algorithm>
#include <new>

namespace IRLib {

std::unique_ptr<PreviewBuffer> PreviewBuffer::fromResponse(const std::vector<std::vector<float>>& channels,
                                                           std::shared_ptr<const void> owner) {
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
  buffer->ownLeft = left;
  buffer->ownRight = right;
  if (trueStereo) {
    for (std::size_t t = 0; t < buffer->ownLeft.size() && t < channels[2].size(); ++t)
      buffer->ownLeft[t] += channels[2][t];
    for (std::size_t t = 0; t < buffer->ownRight.size() && t < channels[3].size(); ++t)
      buffer->ownRight[t] += channels[3][t];
  }
  buffer->leftSamples = buffer->ownLeft.data();
  buffer->rightSamples = buffer->ownRight.data();
  return buffer;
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
