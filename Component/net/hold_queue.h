// The messages that a socket puts aside while an application callback runs, and the count of the
// holds that keep them there.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Platform/messages.h"

namespace kestorin {

struct SocketMessage {
  UINT id;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const SocketMessage&) const = default;
};

class HoldQueue {
 public:
  // Tells holds that are still in force from those that EndAll ended before their time.
  using Ticket = uint64_t;

  Ticket Begin();
  void End(Ticket ticket);
  void EndAll();
  bool Held() const { return depth_ > 0; }
  // Whether there are messages that nothing holds any more.
  bool Releasable() const { return !Held() && !messages_.empty(); }

  // Keeps the message if it is held or would overtake one that was. One that is waiting already is
  // not kept twice, so a long hold neither grows the queue nor ends in a burst of ticks.
  bool Defer(const SocketMessage& message);
  void Forget(const SocketMessage& message);
  // The oldest message, unless it is still held.
  std::optional<SocketMessage> Take();

 private:
  uint32_t depth_ = 0;
  Ticket ticket_ = 0;
  std::vector<SocketMessage> messages_;
};

}  // namespace kestorin
