// The encodings of big numbers and curve points, which need the crypto library.
#include <array>

#include "Component/foundation/buffer.h"
#include "Component/openssl/accessors.h"
#include "Component/openssl/binding.h"

namespace kestorin {
namespace {

// SEC 1 section 2.3.3: the tag, then two coordinates of up to 521 bits.
constexpr uint8_t kUncompressedPointTag = 0x04;
// A 521-bit coordinate takes 66 bytes, so the longest encoding is 133 bytes.
constexpr size_t kMaxPointSize = 1 + 2 * 66;

constexpr int32_t kMinCountedBits = 5;

// Rounds up: 0 bits take 0 bytes, 8 take 1 and 9 take 2.
constexpr size_t BytesForBits(size_t bits) { return (bits + 7) / 8; }

// Inverts the big-endian number and adds one, starting at the last byte. The carry goes on only
// past a byte that became 0: 00 01 00 turns into FF FF 00.
void TwosComplement(MutableBytes number) {
  bool carry = true;
  for (auto byte = number.rbegin(); byte != number.rend(); ++byte) {
    *byte = static_cast<uint8_t>(~*byte + carry);
    carry = carry && *byte == 0;
  }
}

bool DecodePoint(Bytes encoded, const EC_GROUP* group, EC_POINT* point) {
  if (encoded.empty() || encoded.size() > kMaxPointSize || encoded[0] != kUncompressedPointTag) {
    return false;
  }
  const BignumContextPtr context(libcrypto.BN_CTX_new());
  const EcPointPtr trial(libcrypto.EC_POINT_new(group));
  // Runs on the scratch point first, so an encoding that is refused leaves the caller's point as
  // it was.
  const auto decodeInto = [&](EC_POINT* target) {
    return libcrypto.EC_POINT_oct2point(group, target, encoded.data(), encoded.size(),
                                        context.get()) == 1;
  };
  // The library stores the coordinates before it finds that they are not on the curve.
  return context && trial && decodeInto(trial.get()) && decodeInto(point);
}

}  // namespace

void Buffer::PutMPInt(const BIGNUM* number) {
  const size_t size = BytesForBits(static_cast<size_t>(libcrypto.BN_num_bits(number)));
  // Zero is an empty string. It must leave here, since the code below needs at least one magnitude
  // byte at bytes[1].
  if (size == 0) return PutString({});
  SecretBytes bytes(1 + size);
  libcrypto.BN_bn2bin(number, &bytes[1]);
  // The leading byte carries the sign where the magnitude's own top bit cannot.
  const bool needsSignByte = bytes[1] & 0x80;
  // Must follow the test of the top bit, which the complement changes: -1 goes from 00 01 to FF FF
  // and is still written as the single byte FF.
  if (IsNegative(number)) TwosComplement(bytes);
  // 0x80 is written as 00 80, but 0x7F as 7F alone.
  PutString(Bytes(bytes).subspan(needsSignByte ? 0 : 1));
}

bool Buffer::PutECPoint(const EC_GROUP* group, const EC_POINT* point) {
  const BignumContextPtr context(libcrypto.BN_CTX_new());
  if (!context) return false;
  std::array<uint8_t, kMaxPointSize> encoded;
  const size_t size = libcrypto.EC_POINT_point2oct(group, point, POINT_CONVERSION_UNCOMPRESSED,
                                                   encoded.data(), encoded.size(), context.get());
  // The library answers 0 on failure, and nothing has been written to the buffer by then.
  if (size == 0) return false;
  PutString(Bytes(encoded).first(size));
  return true;
}

// A null number skips the conversion but still needs the bytes to be there. A failed conversion
// marks the buffer malformed just as missing bytes do.
bool Buffer::ReadMagnitude(std::optional<Bytes> magnitude, BIGNUM* numberOrNull) {
  const bool read =
      magnitude &&
      (!numberOrNull ||
       libcrypto.BN_bin2bn(magnitude->data(), static_cast<int>(magnitude->size()), numberOrNull));
  if (!read) malformed_ = true;
  return read;
}

// The bytes are read as an unsigned magnitude: 00 80 gives 128 and the answer 2.
uint32_t Buffer::GetMPInt(BIGNUM* number) {
  const auto magnitude = GetString();
  return ReadMagnitude(magnitude, number) ? static_cast<uint32_t>(magnitude->size()) : 0;
}

uint32_t Buffer::GetBignum16(BIGNUM* number) {
  const auto count = Take(2);
  if (!count) return 0;
  // The count is in bits: 00 09 announces two bytes, and the answer is then 4 with the count
  // itself.
  const size_t size = BytesForBits((*count)[0] << 8 | (*count)[1]);
  return ReadMagnitude(Take(size), number) ? static_cast<uint32_t>(2 + size) : 0;
}

uint32_t Buffer::GetBitCountedBignum(BIGNUM* numberOrNull) {
  const auto bits = static_cast<int32_t>(GetInt());
  // The count is compared as a signed number, so one from 0x80000000 up is negative and is refused
  // here, as is the 0 that GetInt answers when it fails.
  if (bits < kMinCountedBits) {
    malformed_ = true;
    return 0;
  }
  const size_t size = BytesForBits(static_cast<size_t>(bits));
  return ReadMagnitude(Take(size), numberOrNull) ? static_cast<uint32_t>(4 + size) : 0;
}

bool Buffer::GetECPoint(const EC_GROUP* group, EC_POINT* point) {
  const auto encoded = GetString();
  const bool decoded = encoded && DecodePoint(*encoded, group, point);
  // Also covers a string that arrived whole but holds no acceptable point.
  if (!decoded) malformed_ = true;
  return decoded;
}

}  // namespace kestorin
