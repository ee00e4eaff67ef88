#include "irLib/PrecisionTimer.h"

#include <time.h>

#include <algorithm>

namespace IRLib {
namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1000000000;
constexpr std::int64_t kMillisecondsPerSecond = 1000;
constexpr std::int64_t kMicrosecondsPerSecond = 1000000;
// Counter and tick count may differ by this much before it counts as a leap.
constexpr std::int32_t kLeapToleranceMs = 100;

// value * multiplier / divisor, truncated toward zero like the plain
// expression, without its overflow: a nanosecond counter times 10^6
// leaves 64 bits after about 2.5 hours.
std::int64_t scale(std::int64_t value, std::int64_t multiplier, std::int64_t divisor) {
  if (divisor <= 0) return 0;
  const std::int64_t whole = value / divisor;
  const std::int64_t rest = value % divisor;
  return whole * multiplier + rest * multiplier / divisor;
}

std::int64_t readNanoseconds(clockid_t clockId) {
  timespec now{};
  clock_gettime(clockId, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

}  // namespace

std::int64_t MonotonicClock::counter() { return readNanoseconds(CLOCK_MONOTONIC); }

std::int64_t MonotonicClock::frequency() { return kNanosecondsPerSecond; }

// Same time base as the counter, a few milliseconds coarse: it disagrees with
// the counter only if the counter misbehaves.
std::uint32_t MonotonicClock::tickCount() {
  return static_cast<std::uint32_t>(readNanoseconds(CLOCK_MONOTONIC_COARSE) / (kNanosecondsPerSecond / kMillisecondsPerSecond));
}

MonotonicClock& MonotonicClock::instance() {
  static MonotonicClock clock;
  return clock;
}

PrecisionTimer::PrecisionTimer() : PrecisionTimer(MonotonicClock::instance()) {}

PrecisionTimer::PrecisionTimer(TimerClock& clock) : clock(&clock) { reset(); }

void PrecisionTimer::reset() {
  frequency = clock->frequency();
  startCount = clock->counter();
  startTick = clock->tickCount();
  lastElapsed = 0;
}

// The adjustment is bounded by the time since the previous reading, so a
// correction never sets the timer back behind that reading.
std::int64_t PrecisionTimer::correctedElapsed(std::int64_t count) {
  std::int64_t elapsed = count - startCount;
  const auto counterMs = static_cast<std::uint32_t>(scale(elapsed, kMillisecondsPerSecond, frequency));
  const std::uint32_t tickMs = clock->tickCount() - startTick;
  const auto offsetMs = static_cast<std::int32_t>(counterMs - tickMs);
  if (offsetMs < -kLeapToleranceMs || offsetMs > kLeapToleranceMs) {
    const std::int64_t adjust = std::min(scale(offsetMs, frequency, kMillisecondsPerSecond), elapsed - lastElapsed);
    startCount += adjust;
    elapsed -= adjust;
  }
  lastElapsed = elapsed;
  return elapsed;
}

std::uint32_t PrecisionTimer::getMicroseconds() {
  const std::int64_t elapsed = correctedElapsed(clock->counter());
  return static_cast<std::uint32_t>(scale(elapsed, kMicrosecondsPerSecond, frequency));
}

}  // namespace IRLib
