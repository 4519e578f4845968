// Keys on the NIST prime curves (RFC 5656). One serves either as an ECDSA host or user key, or as
// the ephemeral key of an ECDH exchange.
#pragma once

#include "Component/crypto/crypto_agreement.h"
#include "Component/crypto/crypto_kex.h"
#include "Component/openssl/binding.h"

namespace kestorin {

struct NistCurve {
  std::string_view keyType;
  std::string_view identifier;
  int nid;
  Digest digest;
};

inline constexpr NistCurve kNistP256 = {"ecdsa-sha2-nistp256", "nistp256", NID_X9_62_prime256v1,
                                        Digest::kSha256};
inline constexpr NistCurve kNistP384 = {"ecdsa-sha2-nistp384", "nistp384", NID_secp384r1,
                                        Digest::kSha384};
inline constexpr NistCurve kNistP521 = {"ecdsa-sha2-nistp521", "nistp521", NID_secp521r1,
                                        Digest::kSha512};

class cryptECDH : public cryptoKEX, public KeyAgreement {
 public:
  explicit cryptECDH(const NistCurve& curve) : curve_(curve) {}

  std::string_view GetName() const override { return curve_.keyType; }
  bool SetPublicKeyBlob(Bytes blob) override;
  SecretBytes GetPublicKeyBlob() const override;
  bool SetPrivateKeyBlob(Buffer& blob) override;
  Verdict Verify(Bytes signature, Bytes data) override;
  SecretBytes Sign(Bytes data) override;

  Digest ExchangeDigest() const override { return curve_.digest; }
  bool GenerateKey(uint32_t need) override;
  bool PutPublicValue(Buffer& message) const override;
  // Uses the key up, whatever the outcome.
  uint32_t Agree(Buffer& reply, Buffer& hashInput, Buffer& secret) override;

 private:
  // Null when the point that comes next in `blob` is unacceptable.
  EcKeyPtr ReadPublicKey(Buffer& blob) const;

  const NistCurve& curve_;
  EcKeyPtr key_;
};

// Whether a point that the library has decoded on one of these curves is fit to be a public key.
bool ECValidatePublicPoint(const EC_GROUP* group, const EC_POINT* point);

}  // namespace kestorin
