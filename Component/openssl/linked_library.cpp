#define OPENSSL_SUPPRESS_DEPRECATED
#include "Component/openssl/linked_library.h"

#include <algorithm>

#include "Component/openssl/linked_key_readers.h"

namespace kestorin {
namespace {

// The entries that libcrypto 3 lacks or has changed. Within this file they
// hide the library's functions of the same name.

BIO_METHOD* BIO_f_base64() { return const_cast<BIO_METHOD*>(::BIO_f_base64()); }
BIO_METHOD* BIO_s_file() { return const_cast<BIO_METHOD*>(::BIO_s_file()); }
BIO_METHOD* BIO_s_mem() { return const_cast<BIO_METHOD*>(::BIO_s_mem()); }
void CRYPTO_free(void* memory) { ::CRYPTO_free(memory, OPENSSL_FILE, OPENSSL_LINE); }
const EVP_MD* EVP_dss() { return EVP_sha1(); }
void HMAC_CTX_init(HMAC_CTX* context) { HMAC_CTX_reset(context); }
void HMAC_CTX_cleanup(HMAC_CTX* context) { HMAC_CTX_reset(context); }

constexpr auto EVP_CIPHER_CTX_cleanup = EVP_CIPHER_CTX_reset;
constexpr auto EVP_CIPHER_CTX_init = EVP_CIPHER_CTX_reset;
constexpr auto EVP_CIPHER_CTX_key_length = EVP_CIPHER_CTX_get_key_length;
constexpr auto EVP_MD_CTX_cleanup = EVP_MD_CTX_reset;
constexpr auto EVP_MD_CTX_create = EVP_MD_CTX_new;
constexpr auto EVP_MD_CTX_destroy = EVP_MD_CTX_free;
constexpr auto EVP_MD_CTX_init = EVP_MD_CTX_reset;
constexpr auto EVP_MD_size = EVP_MD_get_size;
constexpr auto EVP_PKCS82PKEY = KeyFromPkcs8;
constexpr auto PEM_read_bio_PrivateKey = ReadPemPrivateKey;
constexpr auto PKCS12_certbag2x509 = PKCS12_SAFEBAG_get1_cert;
constexpr auto sk_num = OPENSSL_sk_num;
constexpr auto sk_pop_free = OPENSSL_sk_pop_free;
constexpr auto sk_value = OPENSSL_sk_value;

void OPENSSL_add_all_algorithms_conf() {
  OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
}

int i2d_ASN1_bytes(ASN1_STRING* string, uint8_t** output, int tag, int tagClass) {
  if (!string) return 0;
  if (tag == V_ASN1_BIT_STRING) return i2d_ASN1_BIT_STRING(string, output);
  if (output) {
    const bool constructed = tag == V_ASN1_SEQUENCE || tag == V_ASN1_SET;
    ASN1_put_object(output, constructed, string->length, tag, tagClass);
    *output = std::copy_n(string->data, string->length, *output);
  }
  return ASN1_object_size(0, string->length, tag);
}

// libcrypto 3 frees these tables all at once, in StopLinkedLibrary.
void CRYPTO_cleanup_all_ex_data() {}
void ERR_free_strings() {}
void EVP_cleanup() {}
void OBJ_cleanup() {}

// It has no FIPS mode: these only let the list expand, and their entries end up null.
int FIPS_mode() { return 0; }
int FIPS_mode_set(int) { return 0; }

}  // namespace

BindingTable LinkedEntryPoints() {
  // Each lambda takes on the signature of its entry, so the compiler checks every conversion.
#define KESTORIN_FORWARD(result, name, parameters) \
  [](auto... arguments) { return static_cast<result>(name(arguments...)); },
  BindingTable table = {KESTORIN_OPENSSL_ENTRY_POINTS(KESTORIN_FORWARD)};
#undef KESTORIN_FORWARD
  table.FIPS_mode = nullptr;
  table.FIPS_mode_set = nullptr;
  return table;
}

// The component takes no settings from files. And an exit handler would free the library before the
// host's own handlers and destructors are done with their components.
void StartLinkedLibrary() {
  OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr);
}

void ReleaseLinkedThreadState() { OPENSSL_thread_stop(); }

void StopLinkedLibrary() { OPENSSL_cleanup(); }

void ResetLinkedRandomMethod() { RAND_set_rand_method(nullptr); }

}  // namespace kestorin
