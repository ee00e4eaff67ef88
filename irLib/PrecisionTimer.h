// Elapsed time in microseconds on a high-resolution counter, kept honest
// against a coarse tick count: when the two disagree by more than 100 ms
// (a counter that leapt), the starting point moves so that the leap drops
// out and time keeps running forward.
//
// Thread contract: one timer belongs to one thread at a time (a reading
// updates startCount and lastElapsed). Readings allocate nothing and take no
// lock. Each engine instance owns its own timer; there is no shared one.
#pragma once

#include <cstdint>

namespace IRLib {

// The two time sources a timer reads; injectable so that leaps, wraps and
// disagreements can be simulated.
class TimerClock {
 public:
  virtual ~TimerClock() = default;
  virtual std::int64_t counter() = 0;        // high-resolution counter value
  virtual std::int64_t frequency() = 0;      // counter ticks per second, > 0
  virtual std::uint32_t tickCount() = 0;     // milliseconds, wraps at 2^32
};

// CLOCK_MONOTONIC in nanoseconds, and CLOCK_MONOTONIC_COARSE in ms as the
// tick count. Stateless, so one instance serves every timer.
class MonotonicClock : public TimerClock {
 public:
  std::int64_t counter() override;
  std::int64_t frequency() override;
  std::uint32_t tickCount() override;
  static MonotonicClock& instance();
};

class PrecisionTimer {
 public:
  PrecisionTimer();                               // on the monotonic clock
  explicit PrecisionTimer(TimerClock& clock);     // `clock` must outlive the timer
  virtual ~PrecisionTimer() = default;

  void reset();
  // Microseconds since reset, leap-corrected; wraps after 2^32 µs.
  std::uint32_t getMicroseconds();

  std::uint32_t startTick = 0;    // tick count (ms) at reset
  std::int64_t lastElapsed = 0;   // counter ticks of the previous reading
  std::int64_t startCount = 0;    // counter at reset, moved by leap corrections
  std::int64_t frequency = 1;     // counter ticks per second

 private:
  std::int64_t correctedElapsed(std::int64_t count);

  TimerClock* clock;
};

}  // namespace IRLib
