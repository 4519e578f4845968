/*
 * Turns a private key in PEM or PKCS#8 form into an EVP_PKEY. ReadPemPrivateKey extracts the DER
 * and picks a decoder by the PEM label, and both decoders hand whatever parses as PKCS#8 to
 * KeyFromPkcs8, where the size limit is applied. Failure at any stage comes out as null.
 */
#include "Component/openssl/linked_key_readers.h"

#include <string_view>
#include <utility>

namespace kestorin {
namespace {

// Holds the largest DSA key that the library signs with, and costs a second at worst.
constexpr int kMaxNonRsaKeyBytes = 4096;

using EncryptedKeyPtr = std::unique_ptr<X509_SIG, decltype(&X509_SIG_free)>;
using KeyInfoPtr = std::unique_ptr<PKCS8_PRIV_KEY_INFO, decltype(&PKCS8_PRIV_KEY_INFO_free)>;

EVP_PKEY* DecodeEncrypted(const uint8_t* der, long length, pem_password_cb* callback,
                          void* password) {
  const EncryptedKeyPtr encrypted(d2i_X509_SIG(nullptr, &der, length), X509_SIG_free);
  if (!encrypted) return nullptr;
  char phrase[PEM_BUFSIZE];
  // A negative size means that no passphrase was given. Decryption is then skipped, and
  // KeyFromPkcs8 turns the null info into a null key.
  const int size = (callback ? callback : PEM_def_callback)(phrase, sizeof phrase, 0, password);
  const KeyInfoPtr info(size < 0 ? nullptr : PKCS8_decrypt(encrypted.get(), phrase, size),
                        PKCS8_PRIV_KEY_INFO_free);
  OPENSSL_cleanse(phrase, sizeof phrase);
  return KeyFromPkcs8(info.get());
}

EVP_PKEY* DecodePlain(const uint8_t* der, long length) {
  // Parsing advances the pointer it is given, so a copy is used and der stays at the start for the
  // second attempt.
  const uint8_t* cursor = der;
  const KeyInfoPtr info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cursor, length),
                        PKCS8_PRIV_KEY_INFO_free);
  // A PKCS#8 key that KeyFromPkcs8 refuses stays refused. Trying d2i_AutoPrivateKey on it as well
  // would get round the size limit.
  return info ? KeyFromPkcs8(info.get()) : d2i_AutoPrivateKey(nullptr, &der, length);
}

}  // namespace

EVP_PKEY* KeyFromPkcs8(PKCS8_PRIV_KEY_INFO* info) {
  const ASN1_OBJECT* algorithm = nullptr;
  if (!info || !PKCS8_pkey_get0(&algorithm, nullptr, nullptr, nullptr, info)) return nullptr;
  // With a null output the encoder only returns the length. A DSA key of 4096 bytes passes and one
  // of 4097 does not, while RSA keys of any length go through.
  if (OBJ_obj2nid(algorithm) != NID_rsaEncryption &&
      i2d_PKCS8_PRIV_KEY_INFO(info, nullptr) > kMaxNonRsaKeyBytes) {
    return nullptr;
  }
  return EVP_PKCS82PKEY(info);
}

EVP_PKEY* ReadPemPrivateKey(BIO* input, EVP_PKEY** output, pem_password_cb* callback,
                            void* password) {
  uint8_t* der = nullptr;
  long length = 0;
  char* label = nullptr;
  if (!PEM_bytes_read_bio_secmem(&der, &length, &label, PEM_STRING_EVP_PKEY, input, callback,
                                 password)) {
    return nullptr;
  }
  EVP_PKEY* key = std::string_view(label) == PEM_STRING_PKCS8
                      ? DecodeEncrypted(der, length, callback, password)
                      : DecodePlain(der, length);
  OPENSSL_secure_clear_free(der, length);
  OPENSSL_secure_free(label);
  // On success the caller's old key is freed and replaced, and the result is the same object as
  // *output, not a second reference. On failure *output is left as it was.
  if (key && output) EVP_PKEY_free(std::exchange(*output, key));
  return key;
}

}  // namespace kestorin
