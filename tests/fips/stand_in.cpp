// A stand-in for an external FIPS-capable library: a libcrypto 3, and here the names of 1.0.2 that
// it lacks. It validates nothing; CMakeLists.txt says what each variant exports.
//
// In FIPS mode it ends the process on the low-level calls that a FIPS build of 1.0.2 forbids there.
// The variant that is STAND_IN_LIKE_1_0_2 also lays out its keys as that version does, and notes
// when two threads meet in its shared state without the locks that 1.0.2 asks the application for.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <thread>

#include "Component/openssl/entry_points.h"
#include "tests/fips/interposed.h"
#include "tests/fips/layout_1_0_2.h"

// The headers of libcrypto 3 keep these names as macros only.
#undef CRYPTO_num_locks
#undef CRYPTO_get_locking_callback
#undef CRYPTO_set_locking_callback

extern "C" {
#define DECLARE_ORIGINAL(result, name, parameters) result StandInOriginal_##name parameters;
STAND_IN_INTERPOSED(DECLARE_ORIGINAL)
#undef DECLARE_ORIGINAL
}

namespace {

using kestorin::test::Dh102;
using kestorin::test::Dsa102;
using kestorin::test::Rsa102;

enum FipsMode { kOff, kOn, kRefused };

FipsMode fipsMode = STAND_IN_FIPS_MODE;
std::atomic<int> digestsMade = 0;

// More than an HMAC_CTX takes, and less than its caller provides.
constexpr size_t kHmacContextSize = 128;

#ifndef STAND_IN_IS_THIN
// On Windows libcrypto's own exit handler would outlive this library.
struct Lifetime {
  Lifetime() { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_NO_LOAD_CONFIG, nullptr); }
  ~Lifetime() { OPENSSL_cleanup(); }
} lifetime;
#endif

#ifndef STAND_IN_IS_THIN
// As a FIPS build of 1.0.2 does.
void Forbidden(const char* what) {
  if (fipsMode != kOn) return;
  std::fprintf(stderr, "Low level API call to %s forbidden in FIPS mode!\n", what);
  std::abort();
}

#ifdef STAND_IN_LIKE_1_0_2
constexpr bool kLike102 = true;
#else
constexpr bool kLike102 = false;
#endif

// 1.0.2's numbers for a locking callback.
constexpr int kLock = 1, kUnlock = 2, kWrite = 8;
using LockingCallback = void (*)(int mode, int type, const char* file, int line);

// The parts of the shared state, each with a lock of its own. The numbers are ours.
enum SharedPart { kErrorQueue, kRandom, kKeys, kNames, kParts };

std::atomic<LockingCallback> lockingCallback = nullptr;
std::atomic<int> inside[kParts] = {};
std::atomic<int> meetings = 0;

// Notes a second thread that comes in while one is inside. kNames, which 1.0.2 guards with no lock
// at all, is for what must run once, alone.
class SharedState {
 public:
  explicit SharedState(SharedPart part) : part_(part) {
    if (!kLike102) return;
    if (part_ != kNames) CallLock(kLock | kWrite);
    if (inside[part_]++ > 0) ++meetings;
    for (int i = 0; i < 20; ++i) std::this_thread::yield();  // The longer, the likelier they meet.
  }
  ~SharedState() {
    if (!kLike102) return;
    --inside[part_];
    if (part_ != kNames) CallLock(kUnlock | kWrite);
  }
  SharedState(const SharedState&) = delete;
  SharedState& operator=(const SharedState&) = delete;

 private:
  void CallLock(int mode) const {
    if (const LockingCallback callback = lockingCallback) callback(mode, part_, __FILE__, __LINE__);
  }

  const SharedPart part_;
};

// Libcrypto's own keys with the numbers of a key laid out as 1.0.2's, for its own functions.
BIGNUM* Copy(const BIGNUM* number) { return number ? BN_dup(number) : nullptr; }

RSA* Modern(const Rsa102* old) {
  RSA* rsa = StandInOriginal_RSA_new();
  if (rsa && old->n && old->e) RSA_set0_key(rsa, Copy(old->n), Copy(old->e), Copy(old->d));
  if (rsa && old->p && old->q) RSA_set0_factors(rsa, Copy(old->p), Copy(old->q));
  if (rsa && old->dmp1 && old->dmq1 && old->iqmp) {
    RSA_set0_crt_params(rsa, Copy(old->dmp1), Copy(old->dmq1), Copy(old->iqmp));
  }
  return rsa;
}

DSA* Modern(const Dsa102* old) {
  DSA* dsa = StandInOriginal_DSA_new();
  if (dsa && old->p && old->q && old->g)
    DSA_set0_pqg(dsa, Copy(old->p), Copy(old->q), Copy(old->g));
  if (dsa && old->publicKey) DSA_set0_key(dsa, Copy(old->publicKey), Copy(old->privateKey));
  return dsa;
}

DH* Modern(const Dh102* old) {
  DH* dh = StandInOriginal_DH_new();
  if (dh && old->p && old->g) DH_set0_pqg(dh, Copy(old->p), nullptr, Copy(old->g));
  if (dh) DH_set0_key(dh, Copy(old->publicKey), Copy(old->privateKey));
  return dh;
}

void Replace(BIGNUM*& field, const BIGNUM* number) {
  BN_clear_free(field);
  field = Copy(number);
}

void FreeNumbers(std::initializer_list<BIGNUM*> numbers) {
  for (BIGNUM* number : numbers) BN_clear_free(number);
}
#endif  // STAND_IN_IS_THIN

}  // namespace

extern "C" {

int StandInDigestsMade() { return digestsMade; }

int FIPS_mode() { return fipsMode == kOn; }

// Like the real one, it fails when it is in FIPS mode already.
int FIPS_mode_set(int) {
  if (fipsMode != kOff) return 0;
  fipsMode = kOn;
  return 1;
}

#ifndef STAND_IN_IS_THIN
int StandInMeetings() { return meetings; }

int CRYPTO_num_locks() { return kParts; }
LockingCallback CRYPTO_get_locking_callback() { return lockingCallback; }
void CRYPTO_set_locking_callback(LockingCallback callback) { lockingCallback = callback; }

int AES_set_decrypt_key(const unsigned char* key, const int bits, AES_KEY* schedule) {
  Forbidden("cipher AES");
  return StandInOriginal_AES_set_decrypt_key(key, bits, schedule);
}
int AES_set_encrypt_key(const unsigned char* key, const int bits, AES_KEY* schedule) {
  Forbidden("cipher AES");
  return StandInOriginal_AES_set_encrypt_key(key, bits, schedule);
}
void BF_set_key(BF_KEY* schedule, int length, const unsigned char* key) {
  Forbidden("cipher BLOWFISH");
  StandInOriginal_BF_set_key(schedule, length, key);
}
void CAST_set_key(CAST_KEY* schedule, int length, const unsigned char* key) {
  Forbidden("cipher CAST");
  StandInOriginal_CAST_set_key(schedule, length, key);
}
int DES_set_key(const_DES_cblock* key, DES_key_schedule* schedule) {
  Forbidden("cipher DES");
  return StandInOriginal_DES_set_key(key, schedule);
}
void DES_set_key_unchecked(const_DES_cblock* key, DES_key_schedule* schedule) {
  Forbidden("cipher DES");
  StandInOriginal_DES_set_key_unchecked(key, schedule);
}
int MD4_Init(MD4_CTX* context) {
  Forbidden("digest MD4");
  return StandInOriginal_MD4_Init(context);
}
int MD5_Init(MD5_CTX* context) {
  Forbidden("digest MD5");
  return StandInOriginal_MD5_Init(context);
}
void RC2_set_key(RC2_KEY* schedule, int length, const unsigned char* key, int bits) {
  Forbidden("cipher RC2");
  StandInOriginal_RC2_set_key(schedule, length, key, bits);
}
void RC4_set_key(RC4_KEY* schedule, int length, const unsigned char* key) {
  Forbidden("cipher RC4");
  StandInOriginal_RC4_set_key(schedule, length, key);
}

void ERR_clear_error() {
  const SharedState state(kErrorQueue);
  StandInOriginal_ERR_clear_error();
}
unsigned long ERR_get_error() {
  const SharedState state(kErrorQueue);
  return StandInOriginal_ERR_get_error();
}
void RAND_add(const void* bytes, int count, double entropy) {
  const SharedState state(kRandom);
  StandInOriginal_RAND_add(bytes, count, entropy);
}
int RAND_bytes(unsigned char* bytes, int count) {
  const SharedState state(kRandom);
  return StandInOriginal_RAND_bytes(bytes, count);
}

// The keys of the variant laid out as 1.0.2. The other variants pass them on.
RSA* RSA_new() {
  if (!kLike102) return StandInOriginal_RSA_new();
  return reinterpret_cast<RSA*>(new Rsa102{.method = RSA_get_default_method(), .references = 1});
}
void RSA_free(RSA* rsa) {
  if (!kLike102) return StandInOriginal_RSA_free(rsa);
  auto* old = reinterpret_cast<Rsa102*>(rsa);
  if (!old) return;
  FreeNumbers({old->n, old->e, old->d, old->p, old->q, old->dmp1, old->dmq1, old->iqmp});
  delete old;
}
int RSA_size(const RSA* rsa) {
  if (!kLike102) return StandInOriginal_RSA_size(rsa);
  return BN_num_bytes(reinterpret_cast<const Rsa102*>(rsa)->n);
}
const RSA_METHOD* RSA_get_method(const RSA* rsa) {
  if (!kLike102) return StandInOriginal_RSA_get_method(rsa);
  return reinterpret_cast<const Rsa102*>(rsa)->method;
}

DSA* DSA_new() {
  if (!kLike102) return StandInOriginal_DSA_new();
  return reinterpret_cast<DSA*>(new Dsa102{
      .flags = DSA_FLAG_CACHE_MONT_P, .references = 1, .method = DSA_get_default_method()});
}
void DSA_free(DSA* dsa) {
  if (!kLike102) return StandInOriginal_DSA_free(dsa);
  auto* old = reinterpret_cast<Dsa102*>(dsa);
  if (!old) return;
  FreeNumbers({old->p, old->q, old->g, old->publicKey, old->privateKey, old->kInverse, old->r});
  delete old;
}
int DSA_size(const DSA* dsa) {
  if (!kLike102) return StandInOriginal_DSA_size(dsa);
  DSA* modern = Modern(reinterpret_cast<const Dsa102*>(dsa));
  const int size = StandInOriginal_DSA_size(modern);
  StandInOriginal_DSA_free(modern);
  return size;
}

DH* DH_new() {
  if (!kLike102) return StandInOriginal_DH_new();
  return reinterpret_cast<DH*>(
      new Dh102{.flags = DH_FLAG_CACHE_MONT_P, .references = 1, .method = DH_get_default_method()});
}
void DH_free(DH* dh) {
  if (!kLike102) return StandInOriginal_DH_free(dh);
  auto* old = reinterpret_cast<Dh102*>(dh);
  if (!old) return;
  FreeNumbers({old->p, old->g, old->publicKey, old->privateKey, old->q, old->j, old->counter});
  delete old;
}
int DH_size(const DH* dh) {
  if (!kLike102) return StandInOriginal_DH_size(dh);
  return BN_num_bytes(reinterpret_cast<const Dh102*>(dh)->p);
}
int DH_generate_key(DH* dh) {
  if (!kLike102) return StandInOriginal_DH_generate_key(dh);
  auto* old = reinterpret_cast<Dh102*>(dh);
  DH* modern = Modern(old);
  const int result = StandInOriginal_DH_generate_key(modern);
  if (result == 1) {
    Replace(old->publicKey, DH_get0_pub_key(modern));
    Replace(old->privateKey, DH_get0_priv_key(modern));
  }
  StandInOriginal_DH_free(modern);
  return result;
}
int DH_compute_key(unsigned char* key, const BIGNUM* publicValue, DH* dh) {
  if (!kLike102) return StandInOriginal_DH_compute_key(key, publicValue, dh);
  DH* modern = Modern(reinterpret_cast<const Dh102*>(dh));
  const int result = StandInOriginal_DH_compute_key(key, publicValue, modern);
  StandInOriginal_DH_free(modern);
  return result;
}

// 1.0.2 counts the references to a key under a lock.
int EVP_PKEY_set1_RSA(EVP_PKEY* key, RSA* rsa) {
  const SharedState state(kKeys);
  if (!kLike102) return StandInOriginal_EVP_PKEY_set1_RSA(key, rsa);
  RSA* modern = Modern(reinterpret_cast<const Rsa102*>(rsa));
  const int result = StandInOriginal_EVP_PKEY_set1_RSA(key, modern);
  StandInOriginal_RSA_free(modern);
  return result;
}
int EVP_PKEY_set1_DSA(EVP_PKEY* key, DSA* dsa) {
  const SharedState state(kKeys);
  if (!kLike102) return StandInOriginal_EVP_PKEY_set1_DSA(key, dsa);
  DSA* modern = Modern(reinterpret_cast<const Dsa102*>(dsa));
  const int result = StandInOriginal_EVP_PKEY_set1_DSA(key, modern);
  StandInOriginal_DSA_free(modern);
  return result;
}
RSA* EVP_PKEY_get1_RSA(EVP_PKEY* key) {
  const SharedState state(kKeys);
  RSA* modern = StandInOriginal_EVP_PKEY_get1_RSA(key);
  if (!kLike102 || !modern) return modern;
  auto* old = reinterpret_cast<Rsa102*>(RSA_new());
  Replace(old->n, RSA_get0_n(modern));
  Replace(old->e, RSA_get0_e(modern));
  Replace(old->d, RSA_get0_d(modern));
  Replace(old->p, RSA_get0_p(modern));
  Replace(old->q, RSA_get0_q(modern));
  Replace(old->dmp1, RSA_get0_dmp1(modern));
  Replace(old->dmq1, RSA_get0_dmq1(modern));
  Replace(old->iqmp, RSA_get0_iqmp(modern));
  StandInOriginal_RSA_free(modern);
  return reinterpret_cast<RSA*>(old);
}
DSA* EVP_PKEY_get1_DSA(EVP_PKEY* key) {
  const SharedState state(kKeys);
  DSA* modern = StandInOriginal_EVP_PKEY_get1_DSA(key);
  if (!kLike102 || !modern) return modern;
  auto* old = reinterpret_cast<Dsa102*>(DSA_new());
  Replace(old->p, DSA_get0_p(modern));
  Replace(old->q, DSA_get0_q(modern));
  Replace(old->g, DSA_get0_g(modern));
  Replace(old->publicKey, DSA_get0_pub_key(modern));
  Replace(old->privateKey, DSA_get0_priv_key(modern));
  StandInOriginal_DSA_free(modern);
  return reinterpret_cast<DSA*>(old);
}

#endif  // STAND_IN_IS_THIN

EVP_MD_CTX* EVP_MD_CTX_create() {
  ++digestsMade;
  return EVP_MD_CTX_new();
}

void HMAC_CTX_init(HMAC_CTX* context) {
  std::memset(context, 0, kHmacContextSize);
  HMAC_CTX_reset(context);
}

// libcrypto 3 frees the parts of a context only together with the context.
void HMAC_CTX_cleanup(HMAC_CTX* context) {
  HMAC_CTX_free(static_cast<HMAC_CTX*>(OPENSSL_memdup(context, kHmacContextSize)));
}

void EVP_MD_CTX_destroy(EVP_MD_CTX* context) { EVP_MD_CTX_free(context); }
void EVP_MD_CTX_init(EVP_MD_CTX* context) { EVP_MD_CTX_reset(context); }
int EVP_MD_CTX_cleanup(EVP_MD_CTX* context) { return EVP_MD_CTX_reset(context); }
int EVP_MD_size(const EVP_MD* digest) { return EVP_MD_get_size(digest); }
const EVP_MD* EVP_dss() { return EVP_sha1(); }
void EVP_CIPHER_CTX_init(EVP_CIPHER_CTX* context) { EVP_CIPHER_CTX_reset(context); }
int EVP_CIPHER_CTX_cleanup(EVP_CIPHER_CTX* context) { return EVP_CIPHER_CTX_reset(context); }
int EVP_CIPHER_CTX_key_length(const EVP_CIPHER_CTX* context) {
  return EVP_CIPHER_CTX_get_key_length(context);
}
X509* PKCS12_certbag2x509(PKCS12_SAFEBAG* bag) { return PKCS12_SAFEBAG_get1_cert(bag); }
int sk_num(const OPENSSL_STACK* stack) { return OPENSSL_sk_num(stack); }
void* sk_value(const OPENSSL_STACK* stack, int index) { return OPENSSL_sk_value(stack, index); }
void sk_pop_free(OPENSSL_STACK* stack, void (*free)(void*)) { OPENSSL_sk_pop_free(stack, free); }

#ifdef STAND_IN_IS_THIN
void OPENSSL_add_all_algorithms_conf() {}
#else
// 1.0.2 adds its names to a table without a lock, freeing the entries that it replaces.
void OPENSSL_add_all_algorithms_conf() { const SharedState state(kNames); }
#endif
void CRYPTO_cleanup_all_ex_data() {}
void ERR_free_strings() {}
void EVP_cleanup() {}
void OBJ_cleanup() {}

// The component binds this name and never calls it.
int i2d_ASN1_bytes(ASN1_STRING*, uint8_t**, int, int) { std::abort(); }

}  // extern "C"
