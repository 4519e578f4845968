// The key exchange "curve25519-sha256" (RFC 8731).
#pragma once

#include "Component/crypto/crypto_agreement.h"
#include "Component/crypto/curve25519.h"
#include "Component/openssl/binding.h"

namespace kestorin {

class cryptoDHcurve25519 : public KeyAgreement {
 public:
  ~cryptoDHcurve25519() override { Wipe(&privateKey_, sizeof privateKey_); }

  Digest ExchangeDigest() const override { return Digest::kSha256; }
  bool GenerateKey(uint32_t need) override;
  bool PutPublicValue(Buffer& message) const override;
  uint32_t Agree(Buffer& reply, Buffer& hashInput, Buffer& secret) override;

 private:
  // Null when the peer's point has a small order, which makes the secret zero.
  BignumPtr ComputeSharedSecret(const Curve25519Value& peerKey) const;

  Curve25519Value privateKey_{};
  Curve25519Value publicKey_{};
  bool hasKey_ = false;
};

}  // namespace kestorin
