// The X25519 function of RFC 7748 section 5, in constant time.
#pragma once

#include <array>
#include <cstdint>

namespace kestorin {

// A scalar or a u-coordinate, least significant byte first.
using Curve25519Value = std::array<uint8_t, 32>;

inline constexpr Curve25519Value kCurve25519BasePoint = {9};

void Curve25519ScalarMult(Curve25519Value& result, const Curve25519Value& scalar,
                          const Curve25519Value& u);

}  // namespace kestorin
