// One-shot hashes and the random generator.
#pragma once

#include <initializer_list>

#include "Component/foundation/bytes.h"
#include "Component/openssl/binding.h"

namespace kestorin {

enum class Digest { kMd5, kSha1, kSha256, kSha384, kSha512 };

inline constexpr uint32_t kMaxDigestLength = 64;

uint32_t DigestLength(Digest digest);
const EVP_MD* LibraryDigest(Digest digest);

// A context that has taken in the parts and is yet to be finished; null when the library fails.
DigestContextPtr StartHash(const EVP_MD* digest, std::initializer_list<Bytes> parts);
// The hash of the parts in a row; empty when the library fails.
SecretBytes Hash(Digest digest, std::initializer_list<Bytes> parts);

[[nodiscard]] bool RandomBytes(MutableBytes destination);

}  // namespace kestorin
