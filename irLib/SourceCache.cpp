#include "irLib/SourceCache.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace IRLib {

namespace {

std::mutex registryLock;
std::vector<std::weak_ptr<const SourceResponse>>& registry() {
  static std::vector<std::weak_ptr<const SourceResponse>> entries;
  return entries;
}

bool sameSamples(const SourceResponse& a, const SourceResponse& b) {
  if (a.sampleRate != b.sampleRate || a.channels.size() != b.channels.size()) return false;
  for (std::size_t c = 0; c < a.channels.size(); ++c)
    if (a.channels[c].size() != b.channels[c].size()) return false;
  for (std::size_t c = 0; c < a.channels.size(); ++c)
    if (std::memcmp(a.channels[c].data(), b.channels[c].data(), a.channels[c].size() * sizeof(float)) != 0)
      return false;
  return true;
}

}  // namespace

std::shared_ptr<const SourceResponse> SourceCache::share(const std::shared_ptr<const SourceResponse>& fresh) {
  if (fresh == nullptr || fresh->channels.empty()) return fresh;
  std::lock_guard<std::mutex> hold(registryLock);
  auto& entries = registry();
  entries.erase(std::remove_if(entries.begin(), entries.end(), [](const auto& e) { return e.expired(); }),
                entries.end());
  for (const auto& entry : entries) {
    std::shared_ptr<const SourceResponse> held = entry.lock();
    if (held != nullptr && held != fresh && sameSamples(*held, *fresh)) return held;
  }
  try {
    entries.push_back(fresh);
  } catch (const std::bad_alloc&) {
    // Not shared: this read plays all the same.
  }
  return fresh;
}

}  // namespace IRLib
