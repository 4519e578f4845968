// The ChaCha20 stream cipher (RFC 8439 section 2.3) in its original form, with a 64-bit block
// counter and a 64-bit nonce.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "Component/crypto/simd.h"

namespace kestorin {

using ChachaState = std::array<uint32_t, 16>;

// Any `keyBits` other than 256 is taken as 128.
void ChachaKeySetup(ChachaState& state, const uint8_t* key, uint32_t keyBits);
// The nonce has 8 bytes.
void ChachaIvSetup(ChachaState& state, const uint8_t* nonce, uint64_t counter = 0);
// Input and output may be the same. The rest of a last partial block is thrown away.
void ChachaEncryptBytes(ChachaState& state, const uint8_t* input, uint8_t* output, size_t count,
                        VectorCode code = WidestVectors());

}  // namespace kestorin
