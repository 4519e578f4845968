#include "Component/net/hold_queue.h"

#include <algorithm>

namespace kestorin {

HoldQueue::Ticket HoldQueue::Begin() {
  ++depth_;
  return ticket_;
}

void HoldQueue::End(Ticket ticket) {
  if (ticket == ticket_) --depth_;
}

void HoldQueue::EndAll() {
  depth_ = 0;
  ++ticket_;
}

bool HoldQueue::Defer(const SocketMessage& message) {
  if (!Held() && messages_.empty()) return false;
  if (std::count(messages_.begin(), messages_.end(), message) == 0) messages_.push_back(message);
  return true;
}

void HoldQueue::Forget(const SocketMessage& message) { std::erase(messages_, message); }

std::optional<SocketMessage> HoldQueue::Take() {
  if (!Releasable()) return std::nullopt;
  SocketMessage oldest = messages_.front();
  messages_.erase(messages_.begin());
  return oldest;
}

}  // namespace kestorin
