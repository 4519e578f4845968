// Accessors for a library that exports only the names of the binding table.
#include <initializer_list>
#include <utility>

#include "Component/openssl/accessor_table.h"

namespace kestorin {
namespace {

constexpr size_t kPointer = sizeof(void*);

// Where the fields of the key structures lie, in bytes. The numbers of a comment follow each other.
struct KeyLayout {
  size_t rsaMethod;
  size_t rsaNumbers;  // n, e, d, p, q, dmp1, dmq1, iqmp
  size_t dsaGroup;    // p, q, g
  size_t dsaKey;      // public, private
  size_t dsaFlags;
  size_t dhModulus;
  size_t dhGenerator;
  size_t dhKey;  // public, private
};

// In 1.0.2 RSA and DSA begin with an int and a long, which is not the same size on every system.
constexpr size_t kHead = 2 * sizeof(long);

// The public structures of 1.0.2, the one version without accessors.
constexpr KeyLayout kKeyLayout = {.rsaMethod = kHead,
                                  .rsaNumbers = kHead + 2 * kPointer,
                                  .dsaGroup = kHead + kPointer,
                                  .dsaKey = kHead + 4 * kPointer,
                                  .dsaFlags = kHead + 8 * kPointer,
                                  .dhModulus = 8,
                                  .dhGenerator = 16,
                                  .dhKey = 32};
static_assert(kPointer == 8, "the offsets are those of a 64-bit library");

// These lie alike in every version.
constexpr size_t kSignatureNumbers = 0;  // r, s
constexpr size_t kBignumSign = kPointer + 2 * sizeof(int);
constexpr size_t kKeyType = 0;
constexpr size_t kBagType = 0;
constexpr size_t kBagValue = kPointer;
constexpr size_t kEncryptedKeyAlgorithm = 0;
constexpr size_t kEncryptedKeyData = kPointer;

template <typename Type>
Type& Field(const void* object, size_t offset) {
  return *reinterpret_cast<Type*>(static_cast<char*>(const_cast<void*>(object)) + offset);
}

// The table has one getter for a field of a key, which shows whether the keys are laid out so.
const KeyLayout* BoundLayout() {
  const RsaPtr probe(libcrypto.RSA_new());
  const RSA_METHOD* method = probe ? libcrypto.RSA_get_method(probe.get()) : nullptr;
  if (!method || Field<const RSA_METHOD*>(probe.get(), kKeyLayout.rsaMethod) != method) {
    return nullptr;
  }
  return &kKeyLayout;
}

// As with the library's own accessors, a null number or output passes its field over.
int Store(void* object, size_t offset, std::initializer_list<BIGNUM*> numbers) {
  for (BIGNUM* number : numbers) {
    if (number) BignumPtr replaced(std::exchange(Field<BIGNUM*>(object, offset), number));
    offset += kPointer;
  }
  return 1;
}

void Load(const void* object, size_t offset, std::initializer_list<const BIGNUM**> outputs) {
  for (const BIGNUM** output : outputs) {
    if (output) *output = Field<const BIGNUM*>(object, offset);
    offset += kPointer;
  }
}

// Keys of an unknown layout are left alone: they take no numbers and show none.
int Store(void* key, size_t KeyLayout::*field, std::initializer_list<BIGNUM*> numbers) {
  const KeyLayout* layout = BoundLayout();
  return layout ? Store(key, layout->*field, numbers) : 0;
}

void Load(const void* key, size_t KeyLayout::*field,
          std::initializer_list<const BIGNUM**> outputs) {
  if (const KeyLayout* layout = BoundLayout()) Load(key, layout->*field, outputs);
}

int RSA_set0_key(RSA* rsa, BIGNUM* n, BIGNUM* e, BIGNUM* d) {
  return Store(rsa, &KeyLayout::rsaNumbers, {n, e, d});
}
int RSA_set0_factors(RSA* rsa, BIGNUM* p, BIGNUM* q) {
  return Store(rsa, &KeyLayout::rsaNumbers, {{}, {}, {}, p, q});
}
int RSA_set0_crt_params(RSA* rsa, BIGNUM* dmp1, BIGNUM* dmq1, BIGNUM* iqmp) {
  return Store(rsa, &KeyLayout::rsaNumbers, {{}, {}, {}, {}, {}, dmp1, dmq1, iqmp});
}
void RSA_get0_key(const RSA* rsa, const BIGNUM** n, const BIGNUM** e, const BIGNUM** d) {
  Load(rsa, &KeyLayout::rsaNumbers, {n, e, d});
}
void RSA_get0_factors(const RSA* rsa, const BIGNUM** p, const BIGNUM** q) {
  Load(rsa, &KeyLayout::rsaNumbers, {{}, {}, {}, p, q});
}
void RSA_get0_crt_params(const RSA* rsa, const BIGNUM** dmp1, const BIGNUM** dmq1,
                         const BIGNUM** iqmp) {
  Load(rsa, &KeyLayout::rsaNumbers, {{}, {}, {}, {}, {}, dmp1, dmq1, iqmp});
}

int DSA_set0_pqg(DSA* dsa, BIGNUM* p, BIGNUM* q, BIGNUM* g) {
  return Store(dsa, &KeyLayout::dsaGroup, {p, q, g});
}
int DSA_set0_key(DSA* dsa, BIGNUM* y, BIGNUM* x) { return Store(dsa, &KeyLayout::dsaKey, {y, x}); }
void DSA_set_flags(DSA* dsa, int flags) {
  if (const KeyLayout* layout = BoundLayout()) Field<int>(dsa, layout->dsaFlags) |= flags;
}
void DSA_get0_pqg(const DSA* dsa, const BIGNUM** p, const BIGNUM** q, const BIGNUM** g) {
  Load(dsa, &KeyLayout::dsaGroup, {p, q, g});
}
void DSA_get0_key(const DSA* dsa, const BIGNUM** y, const BIGNUM** x) {
  Load(dsa, &KeyLayout::dsaKey, {y, x});
}

// The groups of SSH come without the order q.
int DH_set0_pqg(DH* dh, BIGNUM* p, BIGNUM*, BIGNUM* g) {
  const KeyLayout* layout = BoundLayout();
  return layout && Store(dh, layout->dhModulus, {p}) && Store(dh, layout->dhGenerator, {g});
}
int DH_set0_key(DH* dh, BIGNUM* publicValue, BIGNUM* privateValue) {
  return Store(dh, &KeyLayout::dhKey, {publicValue, privateValue});
}
void DH_get0_pqg(const DH* dh, const BIGNUM** p, const BIGNUM**, const BIGNUM** g) {
  Load(dh, &KeyLayout::dhModulus, {p});
  Load(dh, &KeyLayout::dhGenerator, {g});
}
void DH_get0_key(const DH* dh, const BIGNUM** publicValue, const BIGNUM** privateValue) {
  Load(dh, &KeyLayout::dhKey, {publicValue, privateValue});
}

int DSA_SIG_set0(DSA_SIG* signature, BIGNUM* r, BIGNUM* s) {
  return Store(signature, kSignatureNumbers, {r, s});
}
void DSA_SIG_get0(const DSA_SIG* signature, const BIGNUM** r, const BIGNUM** s) {
  Load(signature, kSignatureNumbers, {r, s});
}
int ECDSA_SIG_set0(ECDSA_SIG* signature, BIGNUM* r, BIGNUM* s) {
  return Store(signature, kSignatureNumbers, {r, s});
}
void ECDSA_SIG_get0(const ECDSA_SIG* signature, const BIGNUM** r, const BIGNUM** s) {
  Load(signature, kSignatureNumbers, {r, s});
}

int BN_is_negative(const BIGNUM* number) { return Field<int>(number, kBignumSign); }
int EVP_PKEY_get_base_id(const EVP_PKEY* key) { return Field<int>(key, kKeyType); }

int PKCS12_SAFEBAG_get_nid(const PKCS12_SAFEBAG* bag) {
  return libcrypto.OBJ_obj2nid(Field<const ASN1_OBJECT*>(bag, kBagType));
}
int PKCS12_SAFEBAG_get_bag_nid(const PKCS12_SAFEBAG* bag) {
  const void* inner = Field<const void*>(bag, kBagValue);
  return libcrypto.OBJ_obj2nid(Field<const ASN1_OBJECT*>(inner, kBagType));
}
const PKCS8_PRIV_KEY_INFO* PKCS12_SAFEBAG_get0_p8inf(const PKCS12_SAFEBAG* bag) {
  return Field<const PKCS8_PRIV_KEY_INFO*>(bag, kBagValue);
}
const X509_SIG* PKCS12_SAFEBAG_get0_pkcs8(const PKCS12_SAFEBAG* bag) {
  return Field<const X509_SIG*>(bag, kBagValue);
}
const STACK_OF(PKCS12_SAFEBAG) * PKCS12_SAFEBAG_get0_safes(const PKCS12_SAFEBAG* bag) {
  return Field<const STACK_OF(PKCS12_SAFEBAG)*>(bag, kBagValue);
}
void X509_SIG_get0(const X509_SIG* encryptedKey, const X509_ALGOR** algorithm,
                   const ASN1_OCTET_STRING** data) {
  if (algorithm) *algorithm = Field<const X509_ALGOR*>(encryptedKey, kEncryptedKeyAlgorithm);
  if (data) *data = Field<const ASN1_OCTET_STRING*>(encryptedKey, kEncryptedKeyData);
}

}  // namespace

AccessorTable LayoutAccessors() {
#define KESTORIN_OURS(result, name, parameters) name,
  return {KESTORIN_OPENSSL_ACCESSORS(KESTORIN_OURS)};
#undef KESTORIN_OURS
}

}  // namespace kestorin
