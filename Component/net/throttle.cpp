#include "Component/net/throttle.h"

#include <algorithm>

namespace kestorin {

void Throttle::SetRate(int32_t bytesPerSecond) {
  perTick_ = std::max(bytesPerSecond / kTicksPerSecond, 0);
  budgets_.fill(perTick_);
}

void Throttle::Tick() { budgets_.fill(perTick_); }

size_t Throttle::Allowance(Direction direction, size_t wanted) const {
  return std::min<size_t>(wanted, Limited() ? budgets_[direction] : INT32_MAX);
}

void Throttle::Spend(Direction direction, int32_t count) {
  budgets_[direction] = std::max(budgets_[direction] - count, 0);
}

}  // namespace kestorin
