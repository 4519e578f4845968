// The public-key algorithms: host keys verify, user keys sign.
#pragma once

#include <memory>
#include <string_view>

#include "Component/foundation/buffer.h"

namespace kestorin {

enum class Verdict { kMalformed = -1, kBad = 0, kGood = 1 };

// Under this a modulus can be factored, or a discrete logarithm taken: whoever does so can pose as
// the server.
inline constexpr int kMinHostKeyBits = 1024;

class cryptoKEX {
 public:
  virtual ~cryptoKEX() = default;

  // The signature algorithm, which for RSA need not be the key type.
  virtual std::string_view GetName() const = 0;

  [[nodiscard]] virtual bool SetPublicKeyBlob(Bytes blob) = 0;
  // Empty when there is no key or the library fails.
  virtual SecretBytes GetPublicKeyBlob() const = 0;
  // Reads what follows the key type in a private-key blob; false when it is short or unusable.
  [[nodiscard]] virtual bool SetPrivateKeyBlob(Buffer& blob) = 0;
  // Whether the public key held is too weak to prove who a server is. User keys are not asked.
  virtual bool IsWeakHostKey() const { return false; }

  virtual Verdict Verify(Bytes signature, Bytes data) = 0;
  // The signature blob; empty on failure.
  virtual SecretBytes Sign(Bytes data) = 0;

  bool IsSameKey(const cryptoKEX& other) const;
};

// An object without a key yet, by its signature algorithm; null for an unknown name.
std::unique_ptr<cryptoKEX> CreatePublicKey(std::string_view name);

}  // namespace kestorin
