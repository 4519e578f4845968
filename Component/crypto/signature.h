// What the public-key algorithms share: the frame of a signature blob (RFC 4253 section 6.6), and
// signing through the library's general key object, the only way that FIPS mode leaves open.
#pragma once

#include <optional>
#include <string_view>

#include "Component/crypto/crypto_kex.h"
#include "Component/openssl/binding.h"

namespace kestorin {

struct SignatureBlob {
  std::string_view type;
  Bytes value;
};

// Views into `blob`; nothing unless it is exactly two strings.
std::optional<SignatureBlob> ParseSignatureBlob(Bytes blob);
SecretBytes MakeSignatureBlob(std::string_view type, Bytes value);
SecretBytes CopyOf(const Buffer& buffer);

// For what the library's verifying functions answer.
Verdict VerdictOf(int libraryResult);

// Null when the library fails.
EvpKeyPtr WrapKey(RSA* rsa);
EvpKeyPtr WrapKey(DSA* dsa);

// The signature as the library encodes it, in at most `maxLength` bytes; empty on failure.
SecretBytes LibrarySign(const EvpKeyPtr& key, const EVP_MD* digest, Bytes data, size_t maxLength);

}  // namespace kestorin
