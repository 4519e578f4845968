// The Poly1305 one-time authenticator (RFC 8439 section 2.5).
#pragma once

#include "Component/crypto/simd.h"
#include "Component/foundation/bytes.h"

namespace kestorin {

inline constexpr size_t kPoly1305KeyLength = 32;
inline constexpr size_t kPoly1305TagLength = 16;

void Poly1305Auth(uint8_t* tag, Bytes message, const uint8_t* key,
                  VectorCode code = WidestVectors());

}  // namespace kestorin
