// The accessor functions that OpenSSL has had since its structures became opaque. Each is the bound
// library's own where it exports one, and otherwise ours, which goes by the structure's layout.
#pragma once

#include "Component/openssl/binding.h"
#include "Platform/modules.h"

// clang-format off
#define KESTORIN_OPENSSL_ACCESSORS(X) \
  X(int, RSA_set0_key, (RSA*, BIGNUM*, BIGNUM*, BIGNUM*)) \
  X(int, RSA_set0_factors, (RSA*, BIGNUM*, BIGNUM*)) \
  X(int, RSA_set0_crt_params, (RSA*, BIGNUM*, BIGNUM*, BIGNUM*)) \
  X(void, RSA_get0_key, (const RSA*, const BIGNUM**, const BIGNUM**, const BIGNUM**)) \
  X(void, RSA_get0_factors, (const RSA*, const BIGNUM**, const BIGNUM**)) \
  X(void, RSA_get0_crt_params, (const RSA*, const BIGNUM**, const BIGNUM**, const BIGNUM**)) \
  X(int, DSA_set0_pqg, (DSA*, BIGNUM*, BIGNUM*, BIGNUM*)) \
  X(int, DSA_set0_key, (DSA*, BIGNUM*, BIGNUM*)) \
  X(void, DSA_set_flags, (DSA*, int)) \
  X(void, DSA_get0_pqg, (const DSA*, const BIGNUM**, const BIGNUM**, const BIGNUM**)) \
  X(void, DSA_get0_key, (const DSA*, const BIGNUM**, const BIGNUM**)) \
  X(int, DH_set0_pqg, (DH*, BIGNUM*, BIGNUM*, BIGNUM*)) \
  X(int, DH_set0_key, (DH*, BIGNUM*, BIGNUM*)) \
  X(void, DH_get0_pqg, (const DH*, const BIGNUM**, const BIGNUM**, const BIGNUM**)) \
  X(void, DH_get0_key, (const DH*, const BIGNUM**, const BIGNUM**)) \
  X(int, DSA_SIG_set0, (DSA_SIG*, BIGNUM*, BIGNUM*)) \
  X(void, DSA_SIG_get0, (const DSA_SIG*, const BIGNUM**, const BIGNUM**)) \
  X(int, ECDSA_SIG_set0, (ECDSA_SIG*, BIGNUM*, BIGNUM*)) \
  X(void, ECDSA_SIG_get0, (const ECDSA_SIG*, const BIGNUM**, const BIGNUM**)) \
  X(int, BN_is_negative, (const BIGNUM*)) \
  X(int, EVP_PKEY_get_base_id, (const EVP_PKEY*)) \
  X(int, PKCS12_SAFEBAG_get_nid, (const PKCS12_SAFEBAG*)) \
  X(int, PKCS12_SAFEBAG_get_bag_nid, (const PKCS12_SAFEBAG*)) \
  X(const PKCS8_PRIV_KEY_INFO*, PKCS12_SAFEBAG_get0_p8inf, (const PKCS12_SAFEBAG*)) \
  X(const X509_SIG*, PKCS12_SAFEBAG_get0_pkcs8, (const PKCS12_SAFEBAG*)) \
  X(const STACK_OF(PKCS12_SAFEBAG)*, PKCS12_SAFEBAG_get0_safes, (const PKCS12_SAFEBAG*)) \
  X(void, X509_SIG_get0, (const X509_SIG*, const X509_ALGOR**, const ASN1_OCTET_STRING**))
// clang-format on

namespace kestorin {

// One function pointer for each accessor, under the library's own name and signature. The macro
// list above is the single source: it generates these members and also the initialisers, which are
// matched by position, so an entry added there must exist both as a linked function and as one of
// the layout functions. The table is replaced as a whole by one of the two bind functions below.
struct AccessorTable {
#define KESTORIN_DECLARE_ACCESSOR(result, name, parameters) result(*name) parameters;
  KESTORIN_OPENSSL_ACCESSORS(KESTORIN_DECLARE_ACCESSOR)
#undef KESTORIN_DECLARE_ACCESSOR
};

// Ours, for a library that exports none.
AccessorTable LayoutAccessors();

// Points the table at the functions this program is linked with, without any lookup at run time.
void BindLinkedAccessors();
// Mixes sources entry by entry: an export of the module wins, a layout function fills the gap. The
// layout functions themselves call through libcrypto, so the binding table must already hold the
// same library's entries when one of them runs.
void BindExternalAccessors(HMODULE module);

}  // namespace kestorin
