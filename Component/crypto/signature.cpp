/*
 * Packs and unpacks signature blobs as two length-prefixed strings, and signs by hashing the data
 * and finishing with a key wrapped for the library's EVP calls.
 */
#include "Component/crypto/signature.h"

#include "Component/crypto/crypto_digest.h"

namespace kestorin {

std::optional<SignatureBlob> ParseSignatureBlob(Bytes blob) {
  if (blob.size() > Buffer::kMaxString) return std::nullopt;
  Buffer fields(blob);
  const size_t typeLength = fields.GetText().size();
  const size_t valueLength = fields.GetText().size();
  if (fields.Malformed() || !fields.Empty()) return std::nullopt;
  // The views must point into `blob`, as `fields` is a copy that dies here. With a 7-byte type and
  // a 256-byte value, the type starts at offset 4 and the value is the last 256 of 271 bytes.
  return SignatureBlob{AsText(blob.subspan(sizeof(uint32_t), typeLength)), blob.last(valueLength)};
}

SecretBytes MakeSignatureBlob(std::string_view type, Bytes value) {
  Buffer blob;
  blob.PutCString(type);
  blob.PutString(value);
  return CopyOf(blob);
}

SecretBytes CopyOf(const Buffer& buffer) { return {buffer.View().begin(), buffer.View().end()}; }

Verdict VerdictOf(int libraryResult) {
  if (libraryResult < 0) return Verdict::kMalformed;
  return libraryResult == 1 ? Verdict::kGood : Verdict::kBad;
}

EvpKeyPtr WrapKey(RSA* rsa) {
  EvpKeyPtr key(libcrypto.EVP_PKEY_new());
  // set1 takes a reference of its own, so the caller keeps its hold on `rsa`.
  return key && libcrypto.EVP_PKEY_set1_RSA(key.get(), rsa) == 1 ? std::move(key) : nullptr;
}

EvpKeyPtr WrapKey(DSA* dsa) {
  EvpKeyPtr key(libcrypto.EVP_PKEY_new());
  return key && libcrypto.EVP_PKEY_set1_DSA(key.get(), dsa) == 1 ? std::move(key) : nullptr;
}

SecretBytes LibrarySign(const EvpKeyPtr& key, const EVP_MD* digest, Bytes data, size_t maxLength) {
  const DigestContextPtr context = StartHash(digest, {data});
  SecretBytes signature(maxLength);
  unsigned length = 0;
  if (!key || !context ||
      libcrypto.EVP_SignFinal(context.get(), signature.data(), &length, key.get()) != 1 ||
      length > maxLength) {
    return {};
  }
  // The library may write fewer bytes than were reserved, as with DSA, whose DER encoding varies
  // in length.
  signature.resize(length);
  return signature;
}

}  // namespace kestorin
