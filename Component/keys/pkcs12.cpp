// PKCS#12 containers (RFC 7292). The integrity MAC is not consulted: a wrong passphrase shows as
// bags that do not decrypt.
#include <cstring>

#include "Component/keys/derivation_budget.h"
#include "Component/keys/formats.h"
#include "Component/openssl/accessors.h"

namespace kestorin {
namespace {

// Bounds the recursion between ParsePkcs12Bag and ParseBags. The bags directly in a safe are at
// depth 0, so 16 levels of nested bags are read and a 17th ends the walk.
constexpr int kMaxBagNesting = 16;

using CertificatePtr = LibraryPtr<X509, &BindingTable::X509_free>;
using ContainerPtr = LibraryPtr<PKCS12, &BindingTable::PKCS12_free>;
using KeyInfoPtr = LibraryPtr<PKCS8_PRIV_KEY_INFO, &BindingTable::PKCS8_PRIV_KEY_INFO_free>;
using Bags = STACK_OF(PKCS12_SAFEBAG);

template <typename Item, auto kFreeItem>
struct FreeStack {
  // Frees the items along with the stack, each by the library's function for its type.
  void operator()(void* stack) const {
    libcrypto.sk_pop_free(static_cast<OPENSSL_STACK*>(stack),
                          [](void* item) { (libcrypto.*kFreeItem)(static_cast<Item*>(item)); });
  }
};

using SafesPtr = std::unique_ptr<STACK_OF(PKCS7), FreeStack<PKCS7, &BindingTable::PKCS7_free>>;
using BagsPtr =
    std::unique_ptr<Bags, FreeStack<PKCS12_SAFEBAG, &BindingTable::PKCS12_SAFEBAG_free>>;

// False for no stack, and as soon as `parse` answers false.
template <typename Item, typename Parse>
bool ParseEach(const void* stackOrNull, Parse parse) {
  const auto* stack = static_cast<const OPENSSL_STACK*>(stackOrNull);
  // The library counts -1 items for no stack, which the loop would take for an empty one, yet here
  // it means that something did not unpack. A stack that is really empty is a success.
  if (!stack) return false;
  for (int i = 0; i < libcrypto.sk_num(stack); ++i) {
    if (!parse(static_cast<Item*>(libcrypto.sk_value(stack, i)))) return false;
  }
  return true;
}

// The state of one pass through a container. Its encrypted parts share the budget, so many small
// demands count like a single large one.
struct Walk {
  const char* passphrase;
  int passphraseLength;
  DerivationBudget budget = {};
  LibraryKey found = {};
};

// The last key of a container wins.
bool TakeKey(PKCS8_PRIV_KEY_INFO* keyInfo, Walk& walk) {
  EvpKeyPtr key(libcrypto.EVP_PKCS82PKEY(keyInfo));
  // A key taken earlier is kept when this one does not convert.
  if (!key) return false;
  walk.found.key = std::move(key);
  return true;
}

bool ParseShroudedKey(PKCS12_SAFEBAG* bag, Walk& walk) {
  // Charged before the decryption, which cannot be stopped once begun. A refusal leaves
  // undecrypted as it was, so it does not by itself cause a second attempt with the legacy
  // algorithms.
  if (!walk.budget.Spend(EncryptionOf(bag))) return false;
  const KeyInfoPtr key(libcrypto.PKCS12_decrypt_skey(bag, walk.passphrase, walk.passphraseLength));
  // A failure also ends the walk, so no later success can clear the flag again.
  walk.found.undecrypted = !key;
  return key && TakeKey(key.get(), walk);
}

bool ParseBags(const Bags* bags, Walk& walk, int depth);

bool ParsePkcs12Bag(PKCS12_SAFEBAG* bag, Walk& walk, int depth) {
  switch (BagType(bag)) {
    case NID_keyBag:
      return TakeKey(BagKey(bag), walk);
    case NID_pkcs8ShroudedKeyBag:
      return ParseShroudedKey(bag, walk);
    // The certificate is dropped at once: it is read only so that a damaged one ends the walk.
    // Other certificate types are passed over.
    case NID_certBag:
      return BagCertificateType(bag) != NID_x509Certificate ||
             CertificatePtr(libcrypto.PKCS12_certbag2x509(bag)) != nullptr;
    case NID_safeContentsBag:
      return depth < kMaxBagNesting && ParseBags(BagContents(bag), walk, depth + 1);
    default:
      return true;
  }
}

bool ParseBags(const Bags* bags, Walk& walk, int depth) {
  return ParseEach<PKCS12_SAFEBAG>(
      bags, [&](PKCS12_SAFEBAG* bag) { return ParsePkcs12Bag(bag, walk, depth); });
}

bool ParseEncryptedSafe(PKCS7* safe, Walk& walk) {
  if (!walk.budget.Spend(EncryptionOf(safe))) return false;
  const BagsPtr bags(
      libcrypto.PKCS12_unpack_p7encdata(safe, walk.passphrase, walk.passphraseLength));
  // Without bags the flag is set and ParseBags answers false, which ends the walk.
  walk.found.undecrypted = !bags;
  return ParseBags(bags.get(), walk, 0);
}

bool ParseSafe(PKCS7* safe, Walk& walk) {
  switch (ContentType(safe)) {
    case NID_pkcs7_data:
      // The temporary owner lives until ParseBags has returned, so the bags stay valid throughout.
      return ParseBags(BagsPtr(libcrypto.PKCS12_unpack_p7data(safe)).get(), walk, 0);
    case NID_pkcs7_encrypted:
      return ParseEncryptedSafe(safe, walk);
    // Other content is passed over rather than refused, so that a key in a later safe is still
    // found.
    default:
      return true;
  }
}

bool ParsePkcs12AuthSafes(PKCS12* container, Walk& walk) {
  const SafesPtr safes(libcrypto.PKCS12_unpack_authsafes(container));
  return ParseEach<PKCS7>(safes.get(), [&](PKCS7* safe) { return ParseSafe(safe, walk); });
}

}  // namespace

LibraryKey LoadPkcs12PrivateKey(Bytes file, const char* passphrase) {
  const BioPtr input = OpenMemory(file);
  const ContainerPtr container(input ? libcrypto.d2i_PKCS12_bio(input.get(), nullptr) : nullptr);
  if (!container) return {};
  Walk walk = {passphrase, static_cast<int>(std::strlen(passphrase))};
  ParsePkcs12AuthSafes(container.get(), walk);  // A key found before a bad item still serves.
  return std::move(walk.found);
}

}  // namespace kestorin
