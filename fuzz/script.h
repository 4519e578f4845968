// A fuzzer's input as a script: a header of choices, then steps. Separators in place of lengths let
// a mutation change the size of one step without garbling those behind it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "Component/foundation/bytes.h"

namespace kestorin::fuzz {

// Ends the run as a crash, so that the fuzzer saves the input.
inline void Check(bool holds, const char* invariant) {
  if (holds) return;
  std::fprintf(stderr, "Broken invariant: %s\n", invariant);
  std::abort();
}

// Choices are taken off the front, and are 0 once the bytes have run out.
class Step {
 public:
  explicit Step(Bytes bytes) : rest_(bytes) {}

  uint8_t Byte() {
    if (rest_.empty()) return 0;
    const uint8_t first = rest_.front();
    rest_ = rest_.subspan(1);
    return first;
  }
  bool Flag() { return (Byte() & 1) != 0; }
  uint16_t Word() {
    const uint8_t high = Byte();
    return high << 8 | Byte();
  }
  template <typename Choice, size_t kCount>
  const Choice& OneOf(const Choice (&choices)[kCount]) {
    return choices[Byte() % kCount];
  }
  Bytes Rest() const { return rest_; }

 private:
  Bytes rest_;
};

class Script {
 public:
  Script(const uint8_t* data, size_t size) : rest_(AsText({data, size})) {}

  bool Ended() const { return rest_.empty(); }
  Step Next() {
    const std::string_view step = rest_.substr(0, rest_.find(kSeparator));
    rest_.remove_prefix(std::min(step.size() + kSeparator.size(), rest_.size()));
    return Step(AsBytes(step));
  }

 private:
  static constexpr std::string_view kSeparator = "~|~";

  std::string_view rest_;
};

}  // namespace kestorin::fuzz
