// The table through which every call of the crypto library goes, so that one switch moves them all
// to an external library, and the owning pointers for that library's objects.
#pragma once

#include <memory>

#include "Component/openssl/entry_points.h"

namespace kestorin {

struct BindingTable {
#define KESTORIN_DECLARE_ENTRY(result, name, parameters) result(*name) parameters;
  KESTORIN_OPENSSL_ENTRY_POINTS(KESTORIN_DECLARE_ENTRY)
#undef KESTORIN_DECLARE_ENTRY
};

// Empty until the first BindOpenSSL, so a static initialiser may name an entry but not copy it.
extern BindingTable OpenSSLBindingTable;

// The table as its users see it, read-only: libcrypto.BN_new().
inline constexpr const BindingTable& libcrypto = OpenSSLBindingTable;

template <auto kEntry>
struct FreeWith {
  template <typename Object>
  void operator()(Object* object) const {
    (libcrypto.*kEntry)(object);
  }
};

template <typename Object, auto kEntry>
using LibraryPtr = std::unique_ptr<Object, FreeWith<kEntry>>;

using BignumPtr = LibraryPtr<BIGNUM, &BindingTable::BN_clear_free>;
using BignumContextPtr = LibraryPtr<BN_CTX, &BindingTable::BN_CTX_free>;
using BioPtr = LibraryPtr<BIO, &BindingTable::BIO_free_all>;
using CipherContextPtr = LibraryPtr<EVP_CIPHER_CTX, &BindingTable::EVP_CIPHER_CTX_free>;
using DhPtr = LibraryPtr<DH, &BindingTable::DH_free>;
using DigestContextPtr = LibraryPtr<EVP_MD_CTX, &BindingTable::EVP_MD_CTX_destroy>;
using DsaPtr = LibraryPtr<DSA, &BindingTable::DSA_free>;
using DsaSignaturePtr = LibraryPtr<DSA_SIG, &BindingTable::DSA_SIG_free>;
using EcdsaSignaturePtr = LibraryPtr<ECDSA_SIG, &BindingTable::ECDSA_SIG_free>;
using EcGroupPtr = LibraryPtr<EC_GROUP, &BindingTable::EC_GROUP_free>;
using EcKeyPtr = LibraryPtr<EC_KEY, &BindingTable::EC_KEY_free>;
using EcPointPtr = LibraryPtr<EC_POINT, &BindingTable::EC_POINT_clear_free>;
using EvpKeyPtr = LibraryPtr<EVP_PKEY, &BindingTable::EVP_PKEY_free>;
using RsaPtr = LibraryPtr<RSA, &BindingTable::RSA_free>;

}  // namespace kestorin
