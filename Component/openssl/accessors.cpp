/*
 * Builds and reads keys, signatures and PKCS#12 parts through one file-wide table of accessors, so
 * callers need not know whether the bound library's structures are open or opaque. One of the bind
 * functions must fill that table before a function that uses it runs. The Make functions create an
 * empty object and hand owned numbers to it, while the ViewOf functions return borrowed pointers
 * that last no longer than the object keeps those numbers. HMAC contexts bypass the table and
 * choose their interface by FipsActive().
 */
#define OPENSSL_SUPPRESS_DEPRECATED
#include "Component/openssl/accessors.h"

#include <cstdlib>

#include "Component/openssl/accessor_table.h"
#include "Component/openssl/library.h"

namespace kestorin {
namespace {

constexpr int kDsaFlagNonFipsAllow = 0x0400;
// With the 1.0.2 interface the caller provides the memory of an HMAC_CTX.
constexpr size_t kHmacContextSize = 1024;

// All null until a bind function runs, so an earlier call would go through a null pointer.
AccessorTable accessors;

// Calls a set0 function, which owns the numbers if and only if it succeeds.
template <typename Setter, typename Object, typename... Numbers>
bool HandOver(Setter set, Object* object, Numbers&... numbers) {
  // A failed call returns before the release, so the caller's pointers still own the numbers and
  // free them. A null number is passed on as null.
  if (!object || set(object, numbers.get()...) != 1) return false;
  (static_cast<void>(numbers.release()), ...);
  return true;
}

}  // namespace

void BindLinkedAccessors() {
#define KESTORIN_LINKED(result, name, parameters) ::name,
  accessors = {KESTORIN_OPENSSL_ACCESSORS(KESTORIN_LINKED)};
#undef KESTORIN_LINKED
}

void BindExternalAccessors(HMODULE module) {
  // The layout functions go in first, so an entry that the module does not export stays callable.
  accessors = LayoutAccessors();
#define KESTORIN_PREFER_EXPORT(result, name, parameters) \
  if (auto* exported = FindExport<result parameters>(module, #name)) accessors.name = exported;
  KESTORIN_OPENSSL_ACCESSORS(KESTORIN_PREFER_EXPORT)
#undef KESTORIN_PREFER_EXPORT
}

RsaPtr MakeRsa(RsaNumbers numbers) {
  auto& [n, e, d, p, q, dmp1, dmq1, iqmp] = numbers;
  RsaPtr rsa(libcrypto.RSA_new());
  // Read before the first HandOver, which empties d on success; a later test would take each
  // private key for a public one.
  const bool isPrivate = d != nullptr;
  // For a public key d goes in as null. If a later step fails, rsa frees the numbers it already
  // took and the parameter frees the rest.
  if (!n || !e || !HandOver(accessors.RSA_set0_key, rsa.get(), n, e, d)) return nullptr;
  if (isPrivate && (!HandOver(accessors.RSA_set0_factors, rsa.get(), p, q) ||
                    !HandOver(accessors.RSA_set0_crt_params, rsa.get(), dmp1, dmq1, iqmp))) {
    return nullptr;
  }
  return rsa;
}

DsaPtr MakeDsa(DsaNumbers numbers) {
  auto& [p, q, g, y, x] = numbers;
  DsaPtr dsa(libcrypto.DSA_new());
  // x is not checked, because a public key has none.
  if (!p || !q || !g || !y || !HandOver(accessors.DSA_set0_pqg, dsa.get(), p, q, g) ||
      !HandOver(accessors.DSA_set0_key, dsa.get(), y, x)) {
    return nullptr;
  }
  accessors.DSA_set_flags(dsa.get(), kDsaFlagNonFipsAllow);
  return dsa;
}

DhPtr MakeDh(BignumPtr p, BignumPtr g) {
  DhPtr dh(libcrypto.DH_new());
  // HandOver takes its numbers by reference, so the absent q needs a named, empty pointer.
  BignumPtr noOrder;
  if (!p || !g || !HandOver(accessors.DH_set0_pqg, dh.get(), p, noOrder, g)) return nullptr;
  return dh;
}

DsaSignaturePtr MakeDsaSignature(BignumPtr r, BignumPtr s) {
  DsaSignaturePtr signature(libcrypto.DSA_SIG_new());
  if (!r || !s || !HandOver(accessors.DSA_SIG_set0, signature.get(), r, s)) return nullptr;
  return signature;
}

EcdsaSignaturePtr MakeEcdsaSignature(BignumPtr r, BignumPtr s) {
  EcdsaSignaturePtr signature(libcrypto.ECDSA_SIG_new());
  if (!r || !s || !HandOver(accessors.ECDSA_SIG_set0, signature.get(), r, s)) return nullptr;
  return signature;
}

bool SetDhPrivateValue(DH* dh, BignumPtr exponent) {
  // Passed as null, which leaves the public value in dh as it was.
  BignumPtr keepPublicValue;
  return exponent && HandOver(accessors.DH_set0_key, dh, keepPublicValue, exponent);
}

RsaView ViewOf(const RSA* rsa) {
  // The fields start as null and stay so if an accessor writes nothing, as ours do for an unknown
  // key layout.
  RsaView view;
  accessors.RSA_get0_key(rsa, &view.n, &view.e, &view.d);
  accessors.RSA_get0_factors(rsa, &view.p, &view.q);
  accessors.RSA_get0_crt_params(rsa, &view.dmp1, &view.dmq1, &view.iqmp);
  return view;
}

DsaView ViewOf(const DSA* dsa) {
  DsaView view;
  accessors.DSA_get0_pqg(dsa, &view.p, &view.q, &view.g);
  accessors.DSA_get0_key(dsa, &view.y, &view.x);
  return view;
}

DhView ViewOf(const DH* dh) {
  DhView view;
  accessors.DH_get0_pqg(dh, &view.p, nullptr, &view.g);
  accessors.DH_get0_key(dh, &view.publicValue, &view.privateValue);
  return view;
}

SignatureView ViewOf(const DSA_SIG* signature) {
  SignatureView view;
  accessors.DSA_SIG_get0(signature, &view.r, &view.s);
  return view;
}

SignatureView ViewOf(const ECDSA_SIG* signature) {
  SignatureView view;
  accessors.ECDSA_SIG_get0(signature, &view.r, &view.s);
  return view;
}

bool IsNegative(const BIGNUM* number) { return accessors.BN_is_negative(number) != 0; }

int KeyType(const EVP_PKEY* key) { return accessors.EVP_PKEY_get_base_id(key); }

// The PKCS#7 structures are public, and alike, in every version.
int ContentType(const PKCS7* item) { return libcrypto.OBJ_obj2nid(item->type); }

const X509_ALGOR* EncryptionOf(const PKCS7* encryptedData) {
  // d is a union, so this member is valid only once ContentType has shown the item to be encrypted
  // data.
  const PKCS7_ENCRYPT* content = encryptedData->d.encrypted;
  return content && content->enc_data->enc_data ? content->enc_data->algorithm : nullptr;
}

// The bag must be a shrouded key bag by BagType, since our accessor reads its value as an X509_SIG
// without looking at the type.
const X509_ALGOR* EncryptionOf(const PKCS12_SAFEBAG* shroudedKeyBag) {
  const X509_ALGOR* algorithm = nullptr;
  accessors.X509_SIG_get0(accessors.PKCS12_SAFEBAG_get0_pkcs8(shroudedKeyBag), &algorithm, nullptr);
  return algorithm;
}

int BagType(const PKCS12_SAFEBAG* bag) { return accessors.PKCS12_SAFEBAG_get_nid(bag); }

int BagCertificateType(const PKCS12_SAFEBAG* certBag) {
  return accessors.PKCS12_SAFEBAG_get_bag_nid(certBag);
}

PKCS8_PRIV_KEY_INFO* BagKey(const PKCS12_SAFEBAG* keyBag) {
  // The const is dropped because EVP_PKCS82PKEY takes a mutable pointer. The bag still owns the
  // key, so the caller must not free it.
  return const_cast<PKCS8_PRIV_KEY_INFO*>(accessors.PKCS12_SAFEBAG_get0_p8inf(keyBag));
}

const STACK_OF(PKCS12_SAFEBAG) * BagContents(const PKCS12_SAFEBAG* safeContentsBag) {
  return accessors.PKCS12_SAFEBAG_get0_safes(safeContentsBag);
}

HmacContextPtr NewHmacContext() {
  if (!FipsActive()) return HmacContextPtr(HMAC_CTX_new());
  // Zeroed memory of a fixed size stands in for sizeof, which an opaque HMAC_CTX does not offer.
  HmacContextPtr context(static_cast<HMAC_CTX*>(std::calloc(1, kHmacContextSize)));
  if (context) libcrypto.HMAC_CTX_init(context.get());
  return context;
}

void FreeHmacContext::operator()(HMAC_CTX* context) const {
  // Must take the same branch as NewHmacContext did, so FipsActive() may not change while a
  // context lives: memory from calloc belongs to std::free, not to HMAC_CTX_free.
  if (!FipsActive()) return HMAC_CTX_free(context);
  // Releases what the context holds inside before its own memory goes.
  libcrypto.HMAC_CTX_cleanup(context);
  std::free(context);
}

}  // namespace kestorin
