// What the SSH key exchange needs of a method, whether its group is a finite field or a curve.
#pragma once

#include <memory>
#include <string_view>

#include "Component/crypto/crypto_digest.h"
#include "Component/foundation/buffer.h"

namespace kestorin {

class KeyAgreement {
 public:
  virtual ~KeyAgreement() = default;

  virtual Digest ExchangeDigest() const = 0;

  // True when the server chooses the group (RFC 4419); ReadGroup then precedes GenerateKey.
  virtual bool IsGroupExchange() const { return false; }
  // Reads mpint p and mpint g; false for a group that is malformed or of a size we did not ask for.
  [[nodiscard]] virtual bool ReadGroup(Buffer& /*message*/) { return false; }

  // `need` is the strength wanted, in bits; it sizes a Diffie-Hellman exponent.
  [[nodiscard]] virtual bool GenerateKey(uint32_t need) = 0;
  // Writes mpint e or string Q_C.
  [[nodiscard]] virtual bool PutPublicValue(Buffer& message) const = 0;

  // Reads the server's mpint f or string Q_S from `reply`. Appends the method's share of the
  // exchange hash (p and g of a group exchange, then both public values) to `hashInput`, and mpint
  // K to `secret`. Answers 0, or SFTP_ERR_BAD_DH_VALUE for a value that is malformed, gives the
  // secret away or is no element of the group, and when there is no key.
  [[nodiscard]] virtual uint32_t Agree(Buffer& reply, Buffer& hashInput, Buffer& secret) = 0;
};

inline constexpr uint32_t kMinGroupBits = 1024;
inline constexpr uint32_t kMaxGroupBits = 8192;

// The modulus size to ask a server for, given the strength wanted in bits.
uint32_t EstimateGroupSize(uint32_t bits);

// Null for an unknown name.
std::unique_ptr<KeyAgreement> CreateKeyAgreement(std::string_view name);

}  // namespace kestorin
