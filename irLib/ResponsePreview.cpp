#include "irLib/ResponsePreview.h"

#include <algorithm>
#include <new>

namespace IRLib {

std::unique_ptr<PreviewBuffer> PreviewBuffer::fromResponse(const std::vector<std::vector<float>>& channels) {
  auto buffer = std::make_unique<PreviewBuffer>();
  if (channels.empty()) return buffer;
  // Output L gathers the paths into L: channel 0 (and R>L of true stereo).
  const bool trueStereo = channels.size() == 4;
  const std::vector<float>& left = channels[0];
  const std::vector<float>& right = channels.size() > 1 ? channels[1] : channels[0];
  buffer->left = left;
  buffer->right = right;
  if (trueStereo) {
    for (std::size_t t = 0; t < buffer->left.size() && t < channels[2].size(); ++t) buffer->left[t] += channels[2][t];
    for (std::size_t t = 0; t < buffer->right.size() && t < channels[3].size(); ++t) buffer->right[t] += channels[3][t];
  }
  return buffer;
}

std::unique_ptr<PreviewBuffer> PreviewBuffer::fromResponse(std::vector<std::vector<float>>&& channels) {
  if (channels.size() != 2) return fromResponse(channels);
  auto buffer = std::make_unique<PreviewBuffer>();
  buffer->left = std::move(channels[0]);
  buffer->right = std::move(channels[1]);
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
      position = current->left.size();  // stopped
    }
  }
  const std::uint64_t requests = playRequests.load(std::memory_order_acquire);
  if (requests != playsSeen) {
    playsSeen = requests;
    position = 0;
  }
  if (current == nullptr || left == nullptr || right == nullptr) return;
  const std::size_t size = std::min(current->left.size(), current->right.size());
  const std::size_t count = position < size ? std::min(frames, size - position) : 0;
  for (std::size_t t = 0; t < count; ++t) {
    left[t] += current->left[position + t];
    right[t] += current->right[position + t];
  }
  position += count;
}

}  // namespace IRLib
