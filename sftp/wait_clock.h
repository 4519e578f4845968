// How long a call has waited for the server, and the rule by which Timeout ends the wait. Time is
// measured on the system's millisecond clock, which only goes forward, and not by counting ticks
// of the session timer: that timer runs on its own, so a count of its ticks since a wait began may
// fall short of the time that has passed by up to one tick.
#pragma once

#include <algorithm>
#include <cstdint>

namespace kestorin {

// Milliseconds, as GetTickCount64 gives them.
using Tick = uint64_t;

// Whether a wait that began at `start`, and that the server last took a step further at `lastStep`,
// has lasted `timeoutSeconds` at `now`: counted from the later of the two, so a step before the
// start (of an earlier wait, or none at all: 0) changes nothing. A negative Timeout has ended
// every wait at once, and 0 ends none.
bool TimeoutExpired(Tick start, Tick lastStep, Tick now, int16_t timeoutSeconds);

// One wait: a step of a connect, an operation, or an idle session, whose steps are its traffic.
class WaitClock {
 public:
  void Start(Tick now) { start_ = now; }
  // A step that was learnt late may come after a later one.
  void Step(Tick at) {
    if (at > lastStep_) lastStep_ = at;
  }
  // The application held the thread from `from` to `to`, in an event: that is no silence of the
  // server's. Silence before it goes on counting after it; a step during it, which the
  // application's own message loop let in, counts as if it had come at its end.
  void Exclude(Tick from, Tick to) {
    const Tick since = std::max(start_, lastStep_);
    lastStep_ = since < from ? since + (to - from) : std::max(since, to);
  }
  bool Expired(Tick now, int16_t timeoutSeconds) const {
    return TimeoutExpired(start_, lastStep_, now, timeoutSeconds);
  }

 private:
  Tick start_ = 0;
  Tick lastStep_ = 0;
};

}  // namespace kestorin
