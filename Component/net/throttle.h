// The bandwidth limit: a budget for each direction, which grows on every tick of a timer and is
// spent byte by byte. It stores no data. What exceeds a budget stays with the sender or in the
// system's socket buffer, so changing the rate can neither lose nor reorder anything.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestorin {

class Throttle {
 public:
  enum Direction { kReceive, kSend };

  static constexpr int32_t kTicksPerSecond = 10;
  static constexpr uint32_t kTickMilliseconds = 1000 / kTicksPerSecond;

  // Less than one byte per tick is no limit. Both budgets start again from one tick's worth.
  void SetRate(int32_t bytesPerSecond);
  bool Limited() const { return perTick_ > 0; }

  // Refills both budgets to one tick's worth. Nothing more is saved up, so that after an idle spell
  // no operation, whichever way it reaches the socket, can pass the limit in one burst.
  void Tick();

  // How many of the wanted bytes may pass now.
  size_t Allowance(Direction direction, size_t wanted) const;
  void Spend(Direction direction, int32_t count);

 private:
  int32_t perTick_ = 0;
  std::array<int32_t, 2> budgets_{};
};

}  // namespace kestorin
