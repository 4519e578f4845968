// The SSH message authentication codes (RFC 4253 section 6.4), one object per direction.
#pragma once

#include <array>
#include <memory>
#include <string_view>

#include "Component/crypto/crypto_digest.h"
#include "Component/foundation/bytes.h"
#include "Component/openssl/accessors.h"

namespace kestorin {

struct MacKind {
  std::string_view name;
  Digest digest;
  uint32_t keyLength;
  uint32_t macLength;
  bool encryptThenMac;
};

class cryptoHMAC {
 public:
  cryptoHMAC();  // No MAC at all: an empty name and lengths of 0.
  explicit cryptoHMAC(const MacKind& kind);
  ~cryptoHMAC();

  std::string_view Name() const;
  uint32_t KeyLength() const;
  uint32_t MacLength() const;
  bool EncryptThenMac() const;

  // Reads KeyLength() bytes; null leaves the object without a key.
  void SetKey(const uint8_t* key);
  // MacLength() bytes that last until the next call; null without a key or when the library fails.
  const uint8_t* Compute(uint32_t sequence, Bytes data);

 private:
  const MacKind kind_;
  HmacContextPtr context_;  // Null without a key.
  std::array<uint8_t, kMaxDigestLength> digest_{};
};

// Null for an unknown name, and for one that FIPS mode forbids while it is on.
std::unique_ptr<cryptoHMAC> CreateMac(std::string_view name);

}  // namespace kestorin
