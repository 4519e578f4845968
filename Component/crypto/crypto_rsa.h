// RSA keys with PKCS#1 v1.5 signatures (RFC 4253 section 6.6, RFC 8332).
#pragma once

#include "Component/crypto/crypto_digest.h"
#include "Component/crypto/crypto_kex.h"
#include "Component/openssl/accessors.h"

namespace kestorin {

// Whatever the scheme that the key signs with.
inline constexpr std::string_view kRsaKeyType = "ssh-rsa";

struct RsaScheme {
  std::string_view name;
  Digest digest;
  std::string_view digestInfo;  // The DER in front of the hash (RFC 8017 section 9.2, note 1).
};

inline constexpr RsaScheme kRsaSha1 = {
    "ssh-rsa", Digest::kSha1, {"\x30\x21\x30\x09\x06\x05\x2b\x0e\x03\x02\x1a\x05\x00\x04\x14", 15}};
inline constexpr RsaScheme kRsaSha256 = {
    "rsa-sha2-256",
    Digest::kSha256,
    {"\x30\x31\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00\x04\x20", 19}};
inline constexpr RsaScheme kRsaSha512 = {
    "rsa-sha2-512",
    Digest::kSha512,
    {"\x30\x51\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x03\x05\x00\x04\x40", 19}};

// Some key files do not hold dmp1 and dmq1, and their blobs have zero in their place. Works out
// each that is null or zero from d and its prime; false when that prime is 1.
[[nodiscard]] bool CompleteCrtExponents(RsaNumbers& key);

class cryptoRSABase : public cryptoKEX {
 public:
  explicit cryptoRSABase(const RsaScheme& scheme) : scheme_(scheme) {}

  std::string_view GetName() const override { return scheme_.name; }
  // Refuses only another key type; numbers that make no key verify nothing.
  bool SetPublicKeyBlob(Bytes blob) override;
  SecretBytes GetPublicKeyBlob() const override;
  bool SetPrivateKeyBlob(Buffer& blob) override;
  // A modulus under kMinHostKeyBits.
  bool IsWeakHostKey() const override;
  Verdict Verify(Bytes signature, Bytes data) override;
  SecretBytes Sign(Bytes data) override;

 private:
  // What a signature must open to; empty when the modulus is too short for it.
  SecretBytes EncodeMessage(Bytes data, size_t modulusLength) const;

  const RsaScheme& scheme_;
  RsaPtr rsa_;
};

}  // namespace kestorin
