#include "Component/crypto/crypto_dh.h"

#include <kestorin/sftp.h>

#include <ctime>

#include "Component/crypto/bignum.h"
#include "Component/crypto/modp_groups.h"
#include "Component/openssl/accessors.h"

namespace kestorin {
namespace {

constexpr int kMaxKeyAttempts = 12;

BignumPtr ParseHex(const char* text) {
  BIGNUM* number = nullptr;
  libcrypto.BN_hex2bn(&number, text);
  return BignumPtr(number);
}

bool HasSeveralBitsSet(const BIGNUM* number) {
  const int topBit = BitCount(number) - 1;
  for (int bit = 0; bit < topBit; ++bit) {
    if (libcrypto.BN_is_bit_set(number, bit)) return true;
  }
  return false;
}

// RFC 4251 section 5: an mpint whose first byte has its top bit set is negative, as no number of
// the exchange may be; read without its sign it would be taken for another. Null for such a one and
// for one that is missing.
BignumPtr ReadNonNegative(Buffer& from) {
  const std::optional<Bytes> encoded = from.GetString();
  if (!encoded || (!encoded->empty() && ((*encoded)[0] & 0x80) != 0)) return nullptr;
  return BignumFromBytes(*encoded);
}

}  // namespace

BignumPtr RandomBignum(uint32_t bits, TopBits top, bool odd) {
  const auto topBits = static_cast<uint32_t>(top);
  if (bits == 0) return NewBignum();
  if (bits < topBits) return nullptr;

  const int64_t now = std::time(nullptr);
  libcrypto.RAND_add(&now, sizeof now, 0.0);
  SecretBytes bytes((bits + 7) / 8);
  if (!RandomBytes(bytes)) return nullptr;

  bytes.front() &= 0xFF >> (8 * bytes.size() - bits);
  for (uint32_t bit = bits - topBits; bit < bits; ++bit) bytes.rbegin()[bit / 8] |= 1 << bit % 8;
  if (odd) bytes.back() |= 1;
  return BignumFromBytes(bytes);
}

cryptoDH::cryptoDH(Digest digest, const char* prime)
    : digest_(digest),
      groupExchange_(!prime),
      dh_(prime ? NewGroupFromHex(kModpGenerator, prime) : nullptr) {}

DhPtr cryptoDH::NewGroupFromHex(const char* generator, const char* modulus) {
  return MakeDh(ParseHex(modulus), ParseHex(generator));
}

bool cryptoDH::ReadGroup(Buffer& message) {
  if (!groupExchange_ || dh_) return false;
  BignumPtr p = ReadNonNegative(message);
  BignumPtr g = ReadNonNegative(message);
  if (!p || !g) return false;
  const uint32_t bits = BitCount(p.get());
  if (bits < kMinGroupBits || bits > kMaxGroupBits || !IsOdd(p.get()) ||
      !IsNontrivialModulo(g.get(), p.get())) {
    return false;
  }
  dh_ = MakeDh(std::move(p), std::move(g));
  return dh_ != nullptr;
}

// RFC 8268 section 4. A power of two is refused as well: with generator 2 it shows its exponent.
bool cryptoDH::IsValidPublicValue(const BIGNUM* value) const {
  return IsNontrivialModulo(value, ViewOf(dh_.get()).p) && HasSeveralBitsSet(value);
}

// The library raises to the private exponent in constant time, here and in Agree.
bool cryptoDH::GenerateKey(uint32_t need) {
  hasKey_ = false;
  if (!dh_ || need > static_cast<uint32_t>(BitCount(ViewOf(dh_.get()).p)) / 2) return false;
  for (int attempt = 0; attempt < kMaxKeyAttempts && !hasKey_; ++attempt) {
    BignumPtr exponent = RandomBignum(2 * need, TopBits::kOne, false);
    if (!exponent || !SetDhPrivateValue(dh_.get(), std::move(exponent)) ||
        libcrypto.DH_generate_key(dh_.get()) != 1) {
      return false;
    }
    hasKey_ = IsValidPublicValue(ViewOf(dh_.get()).publicValue);
  }
  return hasKey_;
}

bool cryptoDH::PutPublicValue(Buffer& message) const {
  if (hasKey_) message.PutMPInt(ViewOf(dh_.get()).publicValue);
  return hasKey_;
}

uint32_t cryptoDH::Agree(Buffer& reply, Buffer& hashInput, Buffer& secret) {
  if (!hasKey_) return SFTP_ERR_BAD_DH_VALUE;
  const BignumPtr f = ReadNonNegative(reply);
  if (!f || !IsValidPublicValue(f.get())) return SFTP_ERR_BAD_DH_VALUE;

  SecretBytes shared(libcrypto.DH_size(dh_.get()));
  const int length = libcrypto.DH_compute_key(shared.data(), f.get(), dh_.get());
  if (length <= 0) return SFTP_ERR_BAD_DH_VALUE;

  const DhView own = ViewOf(dh_.get());
  if (groupExchange_) {
    hashInput.PutMPInt(own.p);
    hashInput.PutMPInt(own.g);
  }
  hashInput.PutMPInt(own.publicValue);
  hashInput.PutMPInt(f.get());
  secret.PutMPInt(BignumFromBytes(Bytes(shared).first(length)).get());
  return 0;
}

}  // namespace kestorin
