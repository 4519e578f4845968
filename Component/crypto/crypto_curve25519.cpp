/*
 * Runs one side of an X25519 exchange: GenerateKey makes the pair, PutPublicValue sends our half
 * and Agree turns the peer's half into the secret. Both of the latter need a successful
 * GenerateKey first, which hasKey_ records. Agree writes its outputs only once the secret has
 * proved usable.
 */
#include "Component/crypto/crypto_curve25519.h"

#include <kestorin/sftp.h>

#include "Component/crypto/bignum.h"

namespace kestorin {

bool cryptoDHcurve25519::GenerateKey(uint32_t) {
  hasKey_ = RandomBytes(privateKey_);
  if (hasKey_) Curve25519ScalarMult(publicKey_, privateKey_, kCurve25519BasePoint);
  return hasKey_;
}

bool cryptoDHcurve25519::PutPublicValue(Buffer& message) const {
  if (hasKey_) message.PutString(publicKey_);
  return hasKey_;
}

// RFC 8731 section 3.1 reads the little-endian result as a big-endian number.
BignumPtr cryptoDHcurve25519::ComputeSharedSecret(const Curve25519Value& peerKey) const {
  Curve25519Value shared;
  Curve25519ScalarMult(shared, privateKey_, peerKey);
  BignumPtr number = BignumFromBytes(shared);
  Wipe(&shared, sizeof shared);
  return IsZero(number.get()) ? nullptr : std::move(number);
}

uint32_t cryptoDHcurve25519::Agree(Buffer& reply, Buffer& hashInput, Buffer& secret) {
  if (!hasKey_) return SFTP_ERR_BAD_DH_VALUE;
  Curve25519Value peerKey;
  // The length prefix must equal the fixed size of a point; a shorter or longer value ends the
  // exchange.
  if (reply.GetInt() != peerKey.size() || !reply.Get(peerKey)) return SFTP_ERR_BAD_DH_VALUE;
  const BignumPtr shared = ComputeSharedSecret(peerKey);
  if (!shared) return SFTP_ERR_BAD_DH_VALUE;

  hashInput.PutString(publicKey_);
  hashInput.PutString(peerKey);
  secret.PutMPInt(shared.get());
  return 0;
}

}  // namespace kestorin
