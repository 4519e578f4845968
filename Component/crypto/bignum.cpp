/*
 * Gives each number it creates an owner at once: Own turns a null result into std::bad_alloc, and
 * the arithmetic helpers write into a number made that way.
 */
#include "Component/crypto/bignum.h"

#include <algorithm>
#include <new>

namespace kestorin {
namespace {

BignumPtr Own(BIGNUM* number) {
  if (!number) throw std::bad_alloc();
  return BignumPtr(number);
}

}  // namespace

BignumPtr NewBignum() { return Own(libcrypto.BN_new()); }

BignumPtr BignumFromBytes(Bytes bigEndian) {
  return Own(libcrypto.BN_bin2bn(bigEndian.data(), static_cast<int>(bigEndian.size()), nullptr));
}

BignumPtr ReadMPInt(Buffer& from) {
  BignumPtr number = NewBignum();
  from.GetMPInt(number.get());
  return number;
}

BignumPtr MinusOne(const BIGNUM* number) {
  BignumPtr result = NewBignum();
  if (libcrypto.BN_sub(result.get(), number, libcrypto.BN_value_one()) != 1) throw std::bad_alloc();
  return result;
}

// A failed allocation of the context also ends in null, so a caller cannot tell it from a failed
// division.
BignumPtr Remainder(const BIGNUM* number, const BIGNUM* divisor) {
  BignumPtr remainder = NewBignum();
  const BignumContextPtr context(libcrypto.BN_CTX_new());
  if (!context || libcrypto.BN_div(nullptr, remainder.get(), number, divisor, context.get()) != 1) {
    return nullptr;
  }
  return remainder;
}

bool WriteRightAligned(MutableBytes field, const BIGNUM* number) {
  const size_t length = ByteCount(number);
  if (length > field.size()) return false;
  // A 3-byte number in an 8-byte field leaves bytes 0 to 4 zero and fills 5 to 7.
  std::ranges::fill(field, 0);
  libcrypto.BN_bn2bin(number, field.last(length).data());
  return true;
}

bool IsNontrivialModulo(const BIGNUM* number, const BIGNUM* p) {
  // For p = 23 this accepts 2 to 21.
  return IsLess(libcrypto.BN_value_one(), number) && IsLess(number, MinusOne(p).get());
}

}  // namespace kestorin
