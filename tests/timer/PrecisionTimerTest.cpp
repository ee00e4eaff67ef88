// The load timer on a simulated clock (leaps, disagreements, wraps, long
// runs) and once on the real monotonic clock.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>

#include "irLib/PrecisionTimer.h"

namespace {

// A counter and a tick count that tests move by hand.
class SimulatedClock : public IRLib::TimerClock {
 public:
  explicit SimulatedClock(std::int64_t ticksPerSecond, std::uint32_t firstTick = 1000)
      : ticksPerSecond(ticksPerSecond), tick(firstTick) {}

  std::int64_t counter() override { return count; }
  std::int64_t frequency() override { return ticksPerSecond; }
  std::uint32_t tickCount() override { return tick; }

  // Counter and tick count advance separately: a leap is a counter step the
  // tick count does not make.
  void advance(std::int64_t counterMs, std::int64_t tickMs) {
    count += counterMs * ticksPerMs();
    tick += static_cast<std::uint32_t>(tickMs);
  }
  void advanceMicroseconds(std::int64_t micros) { count += micros * ticksPerSecond / 1000000; }
  std::int64_t ticksPerMs() const { return ticksPerSecond / 1000; }

  std::int64_t count = 123456789;
  const std::int64_t ticksPerSecond;
  std::uint32_t tick;
};

constexpr std::int64_t kNanosecondCounter = 1000000000;

class PrecisionTimerFrequencies : public testing::TestWithParam<std::int64_t> {};

TEST_P(PrecisionTimerFrequencies, LeapOfHalfASecondIsDropped) {
  SimulatedClock clock(GetParam());
  IRLib::PrecisionTimer timer(clock);
  EXPECT_EQ(timer.getMicroseconds(), 0u);
  clock.advance(10, 10);
  EXPECT_EQ(timer.getMicroseconds(), 10000u);
  const std::int64_t startBefore = timer.startCount;
  clock.advance(510, 10);  // 10 ms passed, the counter leapt 500 ms besides
  EXPECT_EQ(timer.getMicroseconds(), 20000u);
  EXPECT_EQ(timer.startCount - startBefore, 500 * clock.ticksPerMs());
  clock.advance(5, 5);
  EXPECT_EQ(timer.getMicroseconds(), 25000u);
}

INSTANTIATE_TEST_SUITE_P(Counters, PrecisionTimerFrequencies, testing::Values(kNanosecondCounter, 10000000, 1000000, 24000000));

struct Disagreement {
  const char* name;
  std::int64_t counterMs;
  std::int64_t tickMs;
  std::uint32_t expectedMicros;
  std::int64_t startShiftMs;
};

void PrintTo(const Disagreement& step, std::ostream* os) { *os << step.name; }

class PrecisionTimerDisagreement : public testing::TestWithParam<Disagreement> {};

TEST_P(PrecisionTimerDisagreement, OnlyMoreThan100MsIsCorrected) {
  const Disagreement& step = GetParam();
  SimulatedClock clock(kNanosecondCounter);
  IRLib::PrecisionTimer timer(clock);
  const std::int64_t startBefore = timer.startCount;
  clock.advance(step.counterMs, step.tickMs);
  EXPECT_EQ(timer.getMicroseconds(), step.expectedMicros);
  EXPECT_EQ(timer.startCount - startBefore, step.startShiftMs * clock.ticksPerMs());
}

// A counter behind the tick count is moved forward: the correction is bounded
// only from above, by the time since the previous reading.
INSTANTIATE_TEST_SUITE_P(Offsets, PrecisionTimerDisagreement,
                         testing::Values(Disagreement{"Ahead100", 100, 0, 100000, 0},
                                         Disagreement{"Behind100", 50, 150, 50000, 0},
                                         Disagreement{"Ahead101", 101, 0, 0, 101},
                                         Disagreement{"Behind101", 50, 151, 151000, -101}),
                         [](const testing::TestParamInfo<Disagreement>& info) { return std::string(info.param.name); });

TEST(PrecisionTimerCorrection, NeverFallsBehindThePreviousReading) {
  SimulatedClock clock(kNanosecondCounter);
  IRLib::PrecisionTimer timer(clock);
  clock.advance(90, 0);
  EXPECT_EQ(timer.getMicroseconds(), 90000u);  // within tolerance, left alone
  clock.advance(20, 0);                         // now 110 ms ahead: only 20 ms can be taken back
  EXPECT_EQ(timer.getMicroseconds(), 90000u);
  clock.advance(5, 5);
  EXPECT_EQ(timer.getMicroseconds(), 95000u);
}

TEST(PrecisionTimerWrap, MicrosecondsWrapAfterTwoToThe32) {
  SimulatedClock clock(kNanosecondCounter);
  IRLib::PrecisionTimer timer(clock);
  const std::int64_t wrapMicros = std::int64_t{1} << 32;
  clock.advanceMicroseconds(wrapMicros - 1);
  clock.tick += static_cast<std::uint32_t>(wrapMicros / 1000);
  EXPECT_EQ(timer.getMicroseconds(), 0xFFFFFFFFu);
  clock.advanceMicroseconds(1);
  EXPECT_EQ(timer.getMicroseconds(), 0u);
  clock.advanceMicroseconds(5);
  EXPECT_EQ(timer.getMicroseconds(), 5u);
}

// The tick count is 32-bit milliseconds and wraps every 49.7 days; that is
// no disagreement.
TEST(PrecisionTimerWrap, TickCountWrapIsNoLeap) {
  SimulatedClock clock(kNanosecondCounter, 0xFFFFFF00u);
  IRLib::PrecisionTimer timer(clock);
  clock.advance(1000, 1000);
  EXPECT_EQ(timer.getMicroseconds(), 1000000u);
}

// Counter ticks times 10^6 leave 64 bits after 2.5 hours of a nanosecond
// counter; the reading must stay exact far beyond that.
TEST(PrecisionTimerLongRun, ReadingStaysExactAfterMonths) {
  SimulatedClock clock(kNanosecondCounter);
  IRLib::PrecisionTimer timer(clock);
  const std::int64_t days = 200;
  const std::int64_t ms = days * 24 * 3600 * 1000;
  clock.advance(ms, ms);
  clock.advanceMicroseconds(7);
  EXPECT_EQ(timer.getMicroseconds(), static_cast<std::uint32_t>(ms * 1000 + 7));
  EXPECT_EQ(timer.lastElapsed, ms * 1000000 + 7000);
}

TEST(PrecisionTimerReset, RestartsAtZeroAfterACorrection) {
  SimulatedClock clock(kNanosecondCounter);
  IRLib::PrecisionTimer timer(clock);
  clock.advance(700, 10);
  timer.getMicroseconds();
  clock.advance(3, 3);
  timer.reset();
  EXPECT_EQ(timer.startCount, clock.count);
  EXPECT_EQ(timer.startTick, clock.tick);
  EXPECT_EQ(timer.lastElapsed, 0);
  EXPECT_EQ(timer.getMicroseconds(), 0u);
  clock.advance(40, 40);
  EXPECT_EQ(timer.getMicroseconds(), 40000u);
}

TEST(PrecisionTimerMonotonicClock, CountsRealTimeForward) {
  // The timer can never read more than the time that really passed, however
  // long a busy machine keeps this thread waiting.
  const auto before = std::chrono::steady_clock::now();
  IRLib::PrecisionTimer timer;
  const std::uint32_t first = timer.getMicroseconds();
  const auto passed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before);
  EXPECT_EQ(timer.frequency, kNanosecondCounter);
  EXPECT_LE(first, static_cast<std::uint32_t>(passed.count()) + 1000u);  // a millisecond of rounding
  const timespec pause{0, 20 * 1000 * 1000};
  nanosleep(&pause, nullptr);
  std::uint32_t previous = timer.getMicroseconds();
  EXPECT_GE(previous, 20000u);
  for (int i = 0; i < 1000; ++i) {
    const std::uint32_t now = timer.getMicroseconds();
    ASSERT_GE(now, previous);
    previous = now;
  }
}

}  // namespace
