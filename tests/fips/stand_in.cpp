// A stand-in for an external FIPS-capable library: a libcrypto 3, and here the names of 1.0.2 that
// it lacks. It validates nothing; CMakeLists.txt says what each variant exports.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "Component/openssl/entry_points.h"

namespace {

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

void OPENSSL_add_all_algorithms_conf() {}
void CRYPTO_cleanup_all_ex_data() {}
void ERR_free_strings() {}
void EVP_cleanup() {}
void OBJ_cleanup() {}

// The component binds this name and never calls it.
int i2d_ASN1_bytes(ASN1_STRING*, uint8_t**, int, int) { std::abort(); }

}  // extern "C"
