// The flow control of the session channel (RFC 4254 section 5.2).
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "Component/ssh/session_owner.h"

namespace kestorin {

// What the server may still send us.
class LocalWindow {
 public:
  explicit LocalWindow(uint32_t workSize)
      : size_(workSize * kWindowPerWorkSize), maxPacket_(std::min(workSize, kMaxPacket)) {}

  uint32_t Size() const { return size_; }
  uint32_t MaxPacket() const { return maxPacket_; }

  // Counts received bytes, and answers what to grant in return: nothing until the window is nearly
  // used up, nor while it is still above what a lowered work size asks for.
  uint32_t Consume(size_t count, uint32_t workSize) {
    size_ -= static_cast<uint32_t>(std::min<size_t>(count, size_));
    const uint32_t full = workSize * kWindowPerWorkSize;
    if (size_ >= 2 * maxPacket_ || size_ >= full) return 0;
    return full - std::exchange(size_, full);
  }

 private:
  static constexpr uint32_t kMaxPacket = 128'000;

  uint32_t size_;
  uint32_t maxPacket_;
};

// The server's end, and what we may still send it.
struct RemoteChannel {
  bool confirmed = false;
  uint32_t number = 0;
  uint64_t window = 0;
  uint32_t maxPacket = 0;
};

}  // namespace kestorin
