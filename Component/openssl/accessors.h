// The fields of the crypto library's objects, which are open in one version of it and opaque in the
// next. These functions follow whichever library is bound.
#pragma once

#include <memory>

#include "Component/openssl/binding.h"

namespace kestorin {

// The numbers of a key, owned (Number is BignumPtr) or borrowed from a library object. A number
// that the key lacks is null.
template <typename Number>
struct RsaFields {
  Number n{}, e{}, d{}, p{}, q{}, dmp1{}, dmq1{}, iqmp{};
};
template <typename Number>
struct DsaFields {
  Number p{}, q{}, g{}, y{}, x{};
};

using RsaNumbers = RsaFields<BignumPtr>;
using RsaView = RsaFields<const BIGNUM*>;
using DsaNumbers = DsaFields<BignumPtr>;
using DsaView = DsaFields<const BIGNUM*>;

struct DhView {
  const BIGNUM *p{}, *g{}, *publicValue{}, *privateValue{};
};
struct SignatureView {
  const BIGNUM *r{}, *s{};
};

// These take the numbers over, and answer null when a public number is null or the library fails.
// The private numbers of a key are all given or all null.
RsaPtr MakeRsa(RsaNumbers numbers);
DsaPtr MakeDsa(DsaNumbers numbers);  // With DSA_FLAG_NON_FIPS_ALLOW: "ssh-dss" is bound to SHA-1.
DhPtr MakeDh(BignumPtr p, BignumPtr g);
DsaSignaturePtr MakeDsaSignature(BignumPtr r, BignumPtr s);
EcdsaSignaturePtr MakeEcdsaSignature(BignumPtr r, BignumPtr s);

// Replaces the private exponent, from which DH_generate_key then computes the public value.
[[nodiscard]] bool SetDhPrivateValue(DH* dh, BignumPtr exponent);

RsaView ViewOf(const RSA* rsa);
DsaView ViewOf(const DSA* dsa);
DhView ViewOf(const DH* dh);
SignatureView ViewOf(const DSA_SIG* signature);
SignatureView ViewOf(const ECDSA_SIG* signature);

bool IsNegative(const BIGNUM* number);
// EVP_PKEY_RSA, EVP_PKEY_DSA, EVP_PKEY_EC or another.
int KeyType(const EVP_PKEY* key);

// The NIDs that tell what an item of a PKCS#12 container holds, and what the bags of each type
// hold.
int ContentType(const PKCS7* item);
int BagType(const PKCS12_SAFEBAG* bag);
int BagCertificateType(const PKCS12_SAFEBAG* certBag);
PKCS8_PRIV_KEY_INFO* BagKey(const PKCS12_SAFEBAG* keyBag);
const STACK_OF(PKCS12_SAFEBAG) * BagContents(const PKCS12_SAFEBAG* safeContentsBag);
// How an item or a bag is encrypted; null for an item that lacks its content.
const X509_ALGOR* EncryptionOf(const PKCS7* encryptedData);
const X509_ALGOR* EncryptionOf(const PKCS12_SAFEBAG* shroudedKeyBag);

struct FreeHmacContext {
  void operator()(HMAC_CTX* context) const;
};
using HmacContextPtr = std::unique_ptr<HMAC_CTX, FreeHmacContext>;

// Null when memory is short. HMAC_Init_ex keys it once; with a null key and a null digest the same
// call starts the next message under that key.
HmacContextPtr NewHmacContext();

}  // namespace kestorin
