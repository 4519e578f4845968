/*
 * Keeps one thread's messages and lets it look for one, take one or sleep until one arrives. Peek
 * and Wait first turn due timers into messages, then may go through Poll, which releases the
 * system lock, sleeps in ppoll on the watched descriptors plus a wake descriptor, and hands
 * readiness to the sources. Get repeats Wait and Peek until a message fits its filter. After Poll
 * the messages, timers and watched sources may all have been changed by other threads.
 */
#include "Platform/posix/message_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace kestorin::posix {
namespace {

using Clock = MessageQueue::Clock;

// How long the result of a poll may stand in for another one.
constexpr auto kPollStaysFresh = std::chrono::milliseconds(1);

void PollUntil(std::vector<pollfd>& requests, Clock::time_point deadline) {
  const Clock::time_point now = Clock::now();
  // A deadline in the past, such as the time_point::min() that Peek passes, becomes a zero
  // timeout, so ppoll looks once and returns.
  const std::chrono::nanoseconds left = std::max(deadline, now) - now;
  const auto seconds = std::chrono::floor<std::chrono::seconds>(left);
  // ppoll refuses a nanosecond part of a full second or more, hence the split: 1.25 s becomes {1,
  // 250000000}.
  const timespec timeout{seconds.count(), (left - seconds).count()};
  // A signal leaves every request unanswered, and the caller comes back.
  ppoll(requests.data(), requests.size(), deadline == Clock::time_point::max() ? nullptr : &timeout,
        nullptr);
}

}  // namespace

SystemLock LockSystem() {
  static std::mutex mutex;
  return SystemLock(mutex);
}

bool MessageFilter::Matches(HWND target, UINT message) const {
  if (window != nullptr && window != target) return false;
  return (first == 0 && last == 0) || (message >= first && message <= last) || message == WM_QUIT;
}

bool MessageQueue::Timer::Produced(const MSG& message) const {
  return message.message == WM_TIMER && message.hwnd == window && message.wParam == id;
}

MessageQueue::~MessageQueue() {
  if (wakeDescriptor_ >= 0) close(wakeDescriptor_);
}

bool MessageQueue::EnableWaking() {
  if (wakeDescriptor_ < 0) wakeDescriptor_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return wakeDescriptor_ >= 0;
}

void MessageQueue::Wake() {
  // Clearing the flag limits this to one write per sleep, however many messages arrive before the
  // thread runs again.
  if (std::exchange(sleeping_, false)) eventfd_write(wakeDescriptor_, 1);
}

void MessageQueue::Post(const MSG& message) {
  messages_.push_back(message);
  unseen_ = true;
  Wake();
}

void MessageQueue::PostQuit(int exitCode) {
  // At most one quit message is queued: a later call replaces the exit code and moves the message
  // to the end.
  std::erase_if(messages_, [](const MSG& message) { return message.message == WM_QUIT; });
  Post({nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0});
}

void MessageQueue::SetTimer(HWND window, UINT_PTR id, Clock::duration period) {
  KillTimer(window, id);
  timers_.push_back({window, id, period, Clock::now() + period});
  Wake();
}

bool MessageQueue::KillTimer(HWND window, UINT_PTR id) {
  const auto timer = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& candidate) {
    return candidate.window == window && candidate.id == id;
  });
  if (timer == timers_.end()) return false;
  // The ticks go before the timer, because the lambda reads the timer through an iterator that the
  // erase below invalidates.
  std::erase_if(messages_, [&](const MSG& message) { return timer->Produced(message); });
  timers_.erase(timer);
  return true;
}

void MessageQueue::Watch(std::shared_ptr<EventSource> source, HWND window, UINT message) {
  watched_.push_back({std::move(source), window, message});
  Wake();
}

void MessageQueue::Unwatch(const EventSource* source) {
  std::erase_if(watched_, [&](const WatchedSource& entry) { return entry.source.get() == source; });
  Wake();  // A descriptor stays open for as long as it is being polled.
}

void MessageQueue::ForgetWindow(HWND window) {
  std::erase_if(messages_, [&](const MSG& message) { return message.hwnd == window; });
  std::erase_if(timers_, [&](const Timer& timer) { return timer.window == window; });
  std::erase_if(watched_, [&](const WatchedSource& entry) { return entry.window == window; });
}

std::optional<MSG> MessageQueue::Peek(SystemLock& lock, const MessageFilter& filter, bool remove) {
  QueueDueTimers();
  if (PeekMustPoll(filter)) {
    Poll(lock, Clock::time_point::min());
    lastPollWasWait_ = false;
  }
  // Everything queued now counts as seen, even what the filter skips, so a later Wait for
  // kNewMessage sleeps until something else arrives.
  unseen_ = false;

  const auto found = Find(filter);
  if (found == messages_.end()) return std::nullopt;
  const MSG message = *found;
  if (remove) {
    messages_.erase(found);
    // Only taking the tick restarts its timer; a tick merely peeked at stays queued, and its timer
    // stays silent.
    RestartTimer(message);
  }
  return message;
}

MSG MessageQueue::Get(SystemLock& lock, const MessageFilter& filter) {
  unseen_ = false;
  while (true) {
    if (Find(filter) == messages_.end()) Wait(lock, WaitFor::kNewMessage);
    if (const std::optional<MSG> message = Peek(lock, filter, true)) return *message;
  }
}

bool MessageQueue::Wait(SystemLock& lock, WaitFor what, Clock::time_point deadline) {
  // The deadline is tested only after one poll, so even a deadline in the past collects what the
  // sources have ready. A return from Poll for a tick, a signal or a Wake just starts another
  // round.
  for (bool polled = false;; polled = true) {
    QueueDueTimers();
    const bool arrived = std::exchange(unseen_, false);
    if (what == WaitFor::kNewMessage ? arrived : !messages_.empty()) return true;
    if (polled && Clock::now() >= deadline) return false;
    Poll(lock, std::min(deadline, NextTick()));
    lastPollWasWait_ = true;
  }
}

std::deque<MSG>::iterator MessageQueue::Find(const MessageFilter& filter) {
  return std::find_if(messages_.begin(), messages_.end(), [&](const MSG& message) {
    return filter.Matches(message.hwnd, message.message);
  });
}

// A thread that has only just waited is emptying the queue and about to wait again, so its peeks
// need not enter the kernel. One that only ever peeks must, whenever it would find nothing.
bool MessageQueue::PeekMustPoll(const MessageFilter& filter) {
  const auto wanted = [&](const WatchedSource& entry) {
    return filter.Matches(entry.window, entry.message);
  };
  if (std::none_of(watched_.begin(), watched_.end(), wanted)) return false;
  if (Clock::now() - lastPoll_ >= kPollStaysFresh) return true;
  return !lastPollWasWait_ && Find(filter) == messages_.end();
}

void MessageQueue::QueueDueTimers() {
  const Clock::time_point now = Clock::now();
  for (Timer& timer : timers_) {
    // A timer has at most one tick in the queue, so a slow thread does not pile them up.
    if (timer.queued || timer.due > now) continue;
    timer.queued = true;
    Post({timer.window, WM_TIMER, timer.id, 0});
  }
}

// Keeps the timer's beat, skipping the ticks that were missed.
void MessageQueue::RestartTimer(const MSG& tick) {
  for (Timer& timer : timers_) {
    if (!timer.queued || !timer.Produced(tick)) continue;
    timer.queued = false;
    // With a period of 10 ms, due at 100 and taken at 135, this adds (35 / 10 + 1) * 10 = 40, so
    // the next tick is due at 140.
    timer.due += ((Clock::now() - timer.due) / timer.period + 1) * timer.period;
  }
}

Clock::time_point MessageQueue::NextTick() const {
  Clock::time_point next = Clock::time_point::max();
  for (const Timer& timer : timers_) {
    if (!timer.queued) next = std::min(next, timer.due);
  }
  return next;
}

void MessageQueue::Poll(SystemLock& lock, Clock::time_point deadline) {
  requests_.clear();
  for (const WatchedSource& entry : watched_) {
    const pollfd request = entry.source->BeforePoll();
    if (request.events == 0) continue;
    requests_.push_back(request);
    polled_.push_back(entry.source);
  }
  // The wake descriptor comes last so that index i means the same source in requests_ and polled_.
  // While it is still -1, ppoll ignores the entry.
  requests_.push_back({wakeDescriptor_, POLLIN, 0});

  // Set before the lock is released: a Post from another thread then writes to the descriptor, and
  // ppoll returns at once even if it had not yet begun.
  sleeping_ = true;
  lock.unlock();
  PollUntil(requests_, deadline);
  lock.lock();
  // A flag already cleared means that Wake has written, and the counter must be read back to zero
  // or the next poll would not sleep. Clearing it before AfterPoll keeps messages posted there
  // from signalling the descriptor.
  const bool woken = !std::exchange(sleeping_, false);
  lastPoll_ = Clock::now();

  if (eventfd_t count = 0; woken) eventfd_read(wakeDescriptor_, &count);
  for (size_t i = 0; i < polled_.size(); ++i) {
    if (requests_[i].revents != 0) polled_[i]->AfterPoll(requests_[i].revents);
  }
  polled_.clear();
}

}  // namespace kestorin::posix
