#include "sftp/wait_clock.h"

#include <algorithm>

namespace kestorin {
namespace {

constexpr Tick kMillisecondsPerSecond = 1000;
// Windows moves its millisecond clock in steps of up to 15.6 ms, so two readings may lie that much
// further apart than the moments at which they were taken.
constexpr Tick kClockStep = 16;

}  // namespace

bool TimeoutExpired(Tick start, Tick lastStep, Tick now, int16_t timeoutSeconds) {
  if (timeoutSeconds < 0) return true;
  if (timeoutSeconds == 0) return false;
  const Tick since = std::max(start, lastStep);
  // A step recorded after `now` was read is no silence at all.
  if (now < since) return false;
  return now - since >= Tick(timeoutSeconds) * kMillisecondsPerSecond + kClockStep;
}

}  // namespace kestorin
