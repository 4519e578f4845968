/*
 * Maps each Digest to a library algorithm and an output length, and builds hashing on that table.
 * Hash feeds its parts through StartHash and finishes the context; a caller that needs another
 * last step takes the context from StartHash itself. RandomBytes stands apart and wraps the
 * library's generator.
 */
#include "Component/crypto/crypto_digest.h"

namespace kestorin {
namespace {

struct DigestRow {
  const EVP_MD* (*BindingTable::*libraryDigest)();
  uint32_t length;
};

// In the order of the enumeration.
constexpr DigestRow kDigests[] = {
    {&BindingTable::EVP_md5, 16},    {&BindingTable::EVP_sha1, 20},
    {&BindingTable::EVP_sha256, 32}, {&BindingTable::EVP_sha384, 48},
    {&BindingTable::EVP_sha512, 64},
};

// The enumeration's value is the index: kSha256 is 2 and gets the third row, so a new digest needs
// the same place in both.
const DigestRow& RowOf(Digest digest) { return kDigests[static_cast<size_t>(digest)]; }

}  // namespace

uint32_t DigestLength(Digest digest) { return RowOf(digest).length; }

const EVP_MD* LibraryDigest(Digest digest) { return (libcrypto.*RowOf(digest).libraryDigest)(); }

DigestContextPtr StartHash(const EVP_MD* digest, std::initializer_list<Bytes> parts) {
  DigestContextPtr context(libcrypto.EVP_MD_CTX_create());
  if (!context || libcrypto.EVP_DigestInit_ex(context.get(), digest, nullptr) != 1) return nullptr;
  for (const Bytes part : parts) {
    if (libcrypto.EVP_DigestUpdate(context.get(), part.data(), part.size()) != 1) return nullptr;
  }
  return context;
}

SecretBytes Hash(Digest digest, std::initializer_list<Bytes> parts) {
  const DigestContextPtr context = StartHash(LibraryDigest(digest), parts);
  SecretBytes hash(DigestLength(digest));
  // EVP_DigestFinal writes the full digest, so the table's length must not fall short of the
  // library's.
  if (!context || libcrypto.EVP_DigestFinal(context.get(), hash.data(), nullptr) != 1) return {};
  return hash;
}

bool RandomBytes(MutableBytes destination) {
  return destination.empty() ||
         libcrypto.RAND_bytes(destination.data(), static_cast<int>(destination.size())) == 1;
}

}  // namespace kestorin
