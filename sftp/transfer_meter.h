// The time and speed of a transfer, as of its last Progress event.
#pragma once

#include <algorithm>
#include <cstdint>

#include "Platform/time.h"

namespace kestorin {

class TransferMeter {
 public:
  void Restart() {
    startTick_ = progressTick_ = GetTickCount();
    bytes_ = 0;
  }
  void Record(uint64_t position) {
    progressTick_ = GetTickCount();
    bytes_ = position;
  }

  uint32_t Seconds() const { return Milliseconds() / 1000; }
  uint32_t BytesPerSecond() const {
    if (Milliseconds() == 0) return 0;
    const float rate = static_cast<float>(bytes_) / (static_cast<float>(Milliseconds()) / 1000.0f);
    // Compared as double, because a float would round UINT32_MAX up to 4294967296, which the cast
    // could not hold.
    return static_cast<uint32_t>(std::min<double>(rate, UINT32_MAX));
  }

 private:
  // Unsigned subtraction survives the wrap of the tick count: from 0xFFFFFFF0 to 0x10 is 32 ms.
  uint32_t Milliseconds() const { return progressTick_ - startTick_; }

  uint32_t startTick_ = 0;
  uint32_t progressTick_ = 0;
  uint64_t bytes_ = 0;
};

}  // namespace kestorin
