// Gives one thread at a time its turn at a component and its socket: the one in an export, or the
// one that delivers a notification. A turn pauses for every event and every wait, so that no thread
// is ever kept waiting by application code.
#pragma once

#include <mutex>

namespace kestorin {

class TurnLock {
 public:
  // Gives up all the turns that this thread has, if any, for as long as it lives.
  class Pause {
   public:
    explicit Pause(TurnLock& turns) : turns_(turns) {
      const std::lock_guard counting(turns_.mutex_);
      depth_ = turns_.depth_;
      for (int i = 0; i < depth_; ++i) turns_.unlock();
    }
    ~Pause() {
      for (int i = 0; i < depth_; ++i) turns_.lock();
    }
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;

   private:
    TurnLock& turns_;
    int depth_;
  };

  // Named for std::lock_guard.
  void lock() {
    mutex_.lock();
    ++depth_;
  }
  void unlock() {
    --depth_;
    mutex_.unlock();
  }

 private:
  std::recursive_mutex mutex_;  // A system call may show a dialog, and so deliver notifications.
  int depth_ = 0;
};

}  // namespace kestorin
