// One thread's messages, and the timers and sockets that produce more of them.
//
// No one works in the background: ticks and socket events are collected when the thread looks for
// a message. They then join the one queue in order of arrival, so no kind can starve another.
#pragma once

#include <poll.h>

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/messages.h"

namespace kestorin::posix {

// One lock guards all queues, windows and sockets. It is not held while a thread sleeps, moves
// bytes or runs a window procedure.
using SystemLock = std::unique_lock<std::mutex>;
SystemLock LockSystem();

// A descriptor whose readiness becomes messages. Both calls are made under the lock.
class EventSource {
 public:
  virtual ~EventSource() = default;
  // What to poll for; no events to be left out.
  virtual pollfd BeforePoll() = 0;
  virtual void AfterPoll(int readiness) = 0;
};

struct MessageFilter {
  HWND window;  // Null for any.
  UINT first;   // With `last`, 0 for any.
  UINT last;

  bool Matches(HWND target, UINT message) const;
};

// Every call needs the lock. Those that are given it may let go of it, and are for the queue's own
// thread.
class MessageQueue {
 public:
  using Clock = std::chrono::steady_clock;
  enum class WaitFor { kAnyMessage, kNewMessage };

  MessageQueue() = default;
  ~MessageQueue();
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  // Needed before another thread can reach the queue; false when no descriptor is to be had.
  bool EnableWaking();
  // Makes the thread, if it sleeps, look at its timers and sources afresh.
  void Wake();

  void Post(const MSG& message);
  void PostQuit(int exitCode);
  void SetTimer(HWND window, UINT_PTR id, Clock::duration period);
  bool KillTimer(HWND window, UINT_PTR id);
  // The source is going to post `message` to `window`.
  void Watch(std::shared_ptr<EventSource> source, HWND window, UINT message);
  void Unwatch(const EventSource* source);
  void ForgetWindow(HWND window);

  std::optional<MSG> Peek(SystemLock& lock, const MessageFilter& filter, bool remove);
  MSG Get(SystemLock& lock, const MessageFilter& filter);
  // False when the deadline comes first.
  bool Wait(SystemLock& lock, WaitFor what, Clock::time_point deadline = Clock::time_point::max());

 private:
  struct Timer {
    HWND window;
    UINT_PTR id;
    Clock::duration period;
    Clock::time_point due;
    bool queued = false;

    bool Produced(const MSG& message) const;
  };

  struct WatchedSource {
    std::shared_ptr<EventSource> source;
    HWND window;
    UINT message;
  };

  std::deque<MSG>::iterator Find(const MessageFilter& filter);
  bool PeekMustPoll(const MessageFilter& filter);
  void QueueDueTimers();
  void RestartTimer(const MSG& tick);
  Clock::time_point NextTick() const;
  void Poll(SystemLock& lock, Clock::time_point deadline);

  std::deque<MSG> messages_;
  bool unseen_ = false;  // A message has arrived since the thread last looked.
  std::vector<Timer> timers_;
  std::vector<WatchedSource> watched_;

  int wakeDescriptor_ = -1;
  bool sleeping_ = false;
  Clock::time_point lastPoll_;
  bool lastPollWasWait_ = false;
  // The arguments of a poll, kept for their capacity. The references keep a descriptor that
  // another thread closes meanwhile from being reused under it.
  std::vector<pollfd> requests_;
  std::vector<std::shared_ptr<EventSource>> polled_;
};

}  // namespace kestorin::posix
