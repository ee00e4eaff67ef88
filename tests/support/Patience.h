// How long a test waits for something that is bound to happen. Tests poll a
// condition and give up only after a deadline far beyond what an idle machine
// needs, so a busy machine or a sanitizer slows a test down but never fails
// it. QUILLMERE_TEST_PATIENCE multiplies every deadline (a whole number).
#pragma once

#include <chrono>
#include <cstdlib>
#include <thread>

namespace testsupport {

#if defined(__SANITIZE_THREAD__)
constexpr int kSanitizerSlowdown = 10;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kSanitizerSlowdown = 4;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int kSanitizerSlowdown = 10;
#elif __has_feature(address_sanitizer)
constexpr int kSanitizerSlowdown = 4;
#else
constexpr int kSanitizerSlowdown = 1;
#endif
#else
constexpr int kSanitizerSlowdown = 1;
#endif

inline int patienceFactor() {
  const char* given = std::getenv("QUILLMERE_TEST_PATIENCE");
  const int extra = given != nullptr ? std::atoi(given) : 0;
  return kSanitizerSlowdown * (extra > 1 ? extra : 1);
}

// `base` is what a loaded machine without sanitizers could need.
inline std::chrono::milliseconds patience(std::chrono::milliseconds base) { return base * patienceFactor(); }

// Polls `done` until it holds (true) or the scaled deadline passed (false);
// `between` runs after each unmet poll and does the waiting.
template <typename Condition, typename Step>
bool waitUntil(Condition done, std::chrono::milliseconds base, Step between) {
  const auto deadline = std::chrono::steady_clock::now() + patience(base);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    between();
  }
  return true;
}

template <typename Condition>
bool waitUntil(Condition done, std::chrono::milliseconds base = std::chrono::seconds(10)) {
  return waitUntil(done, base, [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
}

}  // namespace testsupport
