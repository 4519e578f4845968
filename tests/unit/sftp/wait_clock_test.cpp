/*
 * Checks when a wait for the server counts as timed out. The first test covers the bare rule,
 * TimeoutExpired, with fixed ticks; the others drive a WaitClock, which remembers the start and
 * the latest step between calls. Ticks are passed in as numbers, so nothing here sleeps or depends
 * on the machine's speed.
 */
#include "sftp/wait_clock.h"

#include <gmock/gmock.h>

namespace kestorin {
namespace {

// The wait runs from its start or from a later step and ends 16 ms after Timeout, which allows for
// the coarse step of the clock. From 5,000 with Timeout 4 that makes 9,016. Timeout 0 never ends a
// wait, and a negative one ends it at once. A step later than now must not turn into a huge
// elapsed time.
TEST(WaitClock, EndsAWaitNoSoonerThanTimeoutAfterItsStartOrItsLastStep) {
  struct Case {
    const char* what;
    Tick start, lastStep, now;
    int16_t timeout;
    bool expired;
  };
  // The value does not fit in 32 bits, so a tick narrowed on the way would show up in the late
  // cases.
  constexpr Tick kLate = Tick{1} << 40;  // Some 35 years after the clock began.
  const Case cases[] = {
      {"a full second short", 5'000, 0, 8'000, 4, false},
      {"Timeout to the millisecond, which the clock's step may have made", 5'000, 0, 9'000, 4,
       false},
      {"Timeout and the clock's step", 5'000, 0, 9'016, 4, true},
      {"long after", 5'000, 0, 60'000, 4, true},
      {"a step after the start counts from the step", 5'000, 7'000, 11'000, 4, false},
      {"and ends Timeout after it", 5'000, 7'000, 11'016, 4, true},
      {"a step before the start is of an earlier wait", 5'000, 4'000, 9'016, 4, true},
      {"and so is one in the same millisecond", 5'000, 5'000, 9'016, 4, true},
      {"a step recorded after now was read", 5'000, 9'500, 9'400, 4, false},
      {"at the start", 5'000, 0, 5'000, 1, false},
      {"one second", 5'000, 0, 6'016, 1, true},
      {"the longest Timeout", 0, 1'000, 32'768'015, INT16_MAX, false},
      {"and its end", 0, 1'000, 32'768'016, INT16_MAX, true},
      {"late in the clock's life", kLate, kLate + 1, kLate + 2'016, 2, false},
      {"late in the clock's life, at its end", kLate, kLate + 1, kLate + 2'017, 2, true},
      {"a negative Timeout ends at once", 5'000, 0, 5'000, -1, true},
      {"the most negative too", 5'000, 5'000, 5'000, INT16_MIN, true},
      {"Timeout 0 ends nothing", 5'000, 0, kLate, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TimeoutExpired(c.start, c.lastStep, c.now, c.timeout), c.expired) << c.what;
  }
}

TEST(WaitClock, KeepsTheLatestStepWhateverTheOrderInWhichTheyAreLearnt) {
  WaitClock clock;
  clock.Start(1'000);
  clock.Step(3'000);
  clock.Step(2'000);  // Learnt only at the next tick.
  // The older step must not move the clock back. Counting from 3,000, Timeout 1 ends at 4,016 and
  // not at 3,016.
  EXPECT_FALSE(clock.Expired(4'015, 1));
  EXPECT_TRUE(clock.Expired(4'016, 1));
  clock.Start(10'000);  // The steps of the last wait count for nothing in the next.
  EXPECT_FALSE(clock.Expired(11'015, 1));
  EXPECT_TRUE(clock.Expired(11'016, 1));
}

// What the application does in an event is no silence of the server's, but what came before it
// still counts.
TEST(WaitClock, LeavesOutTheTimeOfAnEvent) {
  struct Case {
    const char* what;
    Tick start, step, from, to;
    Tick endsAt;  // The first millisecond at which Timeout 2 has expired.
  };
  // In the first case 500 ms pass before the event and the 8,000 ms inside it are left out, so the
  // end moves from 3,016 to 11,016. A step or a start inside the event is moved to its end: 9,500
  // + 2,016 = 11,516.
  const Case cases[] = {
      {"silence before the event goes on after it", 1'000, 0, 1'500, 9'500, 11'016},
      {"a step before the event", 1'000, 1'200, 1'500, 9'500, 11'216},
      {"a step during the event counts as at its end", 1'000, 4'000, 1'500, 9'500, 11'516},
      {"a wait that began during the event", 5'000, 0, 1'500, 9'500, 11'516},
      {"an event that took no time", 1'000, 0, 1'500, 1'500, 3'016},
  };
  for (const Case& c : cases) {
    WaitClock clock;
    clock.Start(c.start);
    clock.Step(c.step);
    clock.Exclude(c.from, c.to);
    // Asking one millisecond before the end and again at it pins the limit exactly.
    EXPECT_FALSE(clock.Expired(c.endsAt - 1, 2)) << c.what;
    EXPECT_TRUE(clock.Expired(c.endsAt, 2)) << c.what;
  }
}

}  // namespace
}  // namespace kestorin
