/*
 * Creates public-key objects from algorithm names and compares keys. CreatePublicKey looks the
 * name up in a table whose rows each hold a factory made from the Make template. The new object
 * then has to be given a key before it can verify or sign.
 */
#include "Component/crypto/crypto_kex.h"

#include "Component/crypto/crypto_dss.h"
#include "Component/crypto/crypto_ecdh.h"
#include "Component/crypto/crypto_rsa.h"

namespace kestorin {
namespace {

template <typename Key, const auto&... kArguments>
std::unique_ptr<cryptoKEX> Make() {
  // The arguments are references to constants of static lifetime, which matters because cryptECDH
  // keeps a reference to its curve.
  return std::make_unique<Key>(kArguments...);
}

struct PublicKeyRow {
  std::string_view name;
  std::unique_ptr<cryptoKEX> (*make)();
};

// FIPS mode forbids none of these.
constexpr PublicKeyRow kPublicKeys[] = {
    {kRsaSha512.name, Make<cryptoRSABase, kRsaSha512>},
    {kRsaSha256.name, Make<cryptoRSABase, kRsaSha256>},
    {kRsaSha1.name, Make<cryptoRSABase, kRsaSha1>},
    {kDssKeyType, Make<cryptoDSS>},
    {kNistP521.keyType, Make<cryptECDH, kNistP521>},
    {kNistP384.keyType, Make<cryptECDH, kNistP384>},
    {kNistP256.keyType, Make<cryptECDH, kNistP256>},
};

}  // namespace

// The blobs are written afresh from the numbers, so equal keys give equal bytes.
bool cryptoKEX::IsSameKey(const cryptoKEX& other) const {
  const SecretBytes blob = GetPublicKeyBlob();
  // The test for an empty blob keeps two objects without keys from counting as the same key.
  return !blob.empty() && blob == other.GetPublicKeyBlob();
}

std::unique_ptr<cryptoKEX> CreatePublicKey(std::string_view name) {
  for (const PublicKeyRow& row : kPublicKeys) {
    // Names must match exactly, including case.
    if (row.name == name) return row.make();
  }
  return nullptr;
}

}  // namespace kestorin
