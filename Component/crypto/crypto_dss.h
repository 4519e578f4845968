// DSA keys as "ssh-dss" uses them, with SHA-1 and a 160-bit subgroup (RFC 4253 section 6.6).
#pragma once

#include "Component/crypto/crypto_kex.h"
#include "Component/openssl/binding.h"

namespace kestorin {

inline constexpr std::string_view kDssKeyType = "ssh-dss";

class cryptoDSS : public cryptoKEX {
 public:
  std::string_view GetName() const override { return kDssKeyType; }
  // Refuses only another key type; numbers that make no key verify nothing.
  bool SetPublicKeyBlob(Bytes blob) override;
  SecretBytes GetPublicKeyBlob() const override;
  bool SetPrivateKeyBlob(Buffer& blob) override;
  // A p under kMinHostKeyBits.
  bool IsWeakHostKey() const override;
  Verdict Verify(Bytes signature, Bytes data) override;
  SecretBytes Sign(Bytes data) override;

 private:
  DsaPtr dsa_;
};

}  // namespace kestorin
