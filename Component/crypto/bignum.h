// The few things that key exchange and signatures both do with the library's big numbers. Those
// that make a number throw std::bad_alloc when there is no memory for it.
#pragma once

#include "Component/foundation/buffer.h"
#include "Component/openssl/binding.h"

namespace kestorin {

BignumPtr NewBignum();
BignumPtr BignumFromBytes(Bytes bigEndian);
// Zero when the mpint is missing, which also marks the buffer as malformed.
BignumPtr ReadMPInt(Buffer& from);
BignumPtr MinusOne(const BIGNUM* number);
// Null for a divisor of zero.
BignumPtr Remainder(const BIGNUM* number, const BIGNUM* divisor);

// Big-endian, with zeros in front; false when the number does not fit.
[[nodiscard]] bool WriteRightAligned(MutableBytes field, const BIGNUM* number);

inline int BitCount(const BIGNUM* number) { return libcrypto.BN_num_bits(number); }
inline size_t ByteCount(const BIGNUM* number) { return (BitCount(number) + 7) / 8; }
inline bool IsZero(const BIGNUM* number) { return BitCount(number) == 0; }
inline bool IsOdd(const BIGNUM* number) { return libcrypto.BN_is_bit_set(number, 0) != 0; }
inline bool IsLess(const BIGNUM* a, const BIGNUM* b) { return libcrypto.BN_cmp(a, b) < 0; }

// 1 < number < p - 1. The powers of 0, 1 and p - 1 modulo p are known to everybody.
bool IsNontrivialModulo(const BIGNUM* number, const BIGNUM* p);

}  // namespace kestorin
