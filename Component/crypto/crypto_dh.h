// Diffie-Hellman in a finite field: over a fixed group (RFC 4253 section 8, RFC 8268) or over one
// that the server chooses (RFC 4419).
#pragma once

#include "Component/crypto/crypto_agreement.h"
#include "Component/openssl/binding.h"

namespace kestorin {

class cryptoDH : public KeyAgreement {
 public:
  // The prime is in hexadecimal; null makes this a group exchange.
  cryptoDH(Digest digest, const char* prime);

  Digest ExchangeDigest() const override { return digest_; }
  bool IsGroupExchange() const override { return groupExchange_; }
  bool ReadGroup(Buffer& message) override;
  // The exponent has exactly 2 * need bits, which the modulus must have too.
  bool GenerateKey(uint32_t need) override;
  bool PutPublicValue(Buffer& message) const override;
  uint32_t Agree(Buffer& reply, Buffer& hashInput, Buffer& secret) override;

 private:
  static DhPtr NewGroupFromHex(const char* generator, const char* modulus);
  bool IsValidPublicValue(const BIGNUM* value) const;

  const Digest digest_;
  const bool groupExchange_;
  DhPtr dh_;  // Null without a group.
  bool hasKey_ = false;
};

// How many of its highest bits a random number is made to have set.
enum class TopBits { kAny = 0, kOne = 1, kTwo = 2 };

// A random number below 2^bits; null when the generator fails or there are fewer bits than `top`.
BignumPtr RandomBignum(uint32_t bits, TopBits top, bool odd);

}  // namespace kestorin
