// The 249 entry points of the binding table as X(result, name, parameters): the names and
// signatures of OpenSSL 1.0.2, in the order in which an external library is searched.
#pragma once

#include <openssl/aes.h>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/blowfish.h>
#include <openssl/bn.h>
#include <openssl/cast.h>
#include <openssl/crypto.h>
#include <openssl/des.h>
#include <openssl/dh.h>
#include <openssl/dsa.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/md4.h>
#include <openssl/md5.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/rand.h>
#include <openssl/rc2.h>
#include <openssl/rc4.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>

// The headers of libcrypto 3 keep these names as macros only.
#undef CRYPTO_cleanup_all_ex_data
#undef ERR_free_strings
#undef EVP_CIPHER_CTX_cleanup
#undef EVP_CIPHER_CTX_init
#undef EVP_CIPHER_CTX_key_length
#undef EVP_MD_CTX_create
#undef EVP_MD_CTX_destroy
#undef EVP_MD_CTX_init
#undef EVP_MD_size
#undef EVP_cleanup
#undef OBJ_cleanup
#undef OPENSSL_add_all_algorithms_conf
#undef PKCS12_certbag2x509
#undef sk_num
#undef sk_pop_free
#undef sk_value

// clang-format off
#define KESTORIN_OPENSSL_ENTRY_POINTS(X) \
  X(void, AES_cbc_encrypt, (const uint8_t*, uint8_t*, size_t, const AES_KEY*, uint8_t*, int)) \
  X(void, AES_ecb_encrypt, (const uint8_t*, uint8_t*, const AES_KEY*, int)) \
  X(int, AES_set_decrypt_key, (const uint8_t*, int, AES_KEY*)) \
  X(int, AES_set_encrypt_key, (const uint8_t*, int, AES_KEY*)) \
  X(void, ASN1_STRING_free, (ASN1_STRING*)) \
  X(void, BF_cbc_encrypt, (const uint8_t*, uint8_t*, long, const BF_KEY*, uint8_t*, int)) \
  X(void, BF_ecb_encrypt, (const uint8_t*, uint8_t*, const BF_KEY*, int)) \
  X(void, BF_set_key, (BF_KEY*, int, const uint8_t*)) \
  X(long, BIO_ctrl, (BIO*, int, long, void*)) \
  X(BIO_METHOD*, BIO_f_base64, ()) \
  X(int, BIO_free, (BIO*)) \
  X(void, BIO_free_all, (BIO*)) \
  X(BIO*, BIO_new, (BIO_METHOD*)) \
  X(BIO*, BIO_new_mem_buf, (void*, int)) \
  X(BIO*, BIO_push, (BIO*, BIO*)) \
  X(int, BIO_read, (BIO*, void*, int)) \
  X(BIO_METHOD*, BIO_s_mem, ()) \
  X(void, BIO_set_flags, (BIO*, int)) \
  X(int, BIO_write, (BIO*, const void*, int)) \
  X(void, BN_CTX_free, (BN_CTX*)) \
  X(BN_CTX*, BN_CTX_new, ()) \
  X(int, BN_add_word, (BIGNUM*, BN_ULONG)) \
  X(BIGNUM*, BN_bin2bn, (const uint8_t*, int, BIGNUM*)) \
  X(int, BN_bn2bin, (const BIGNUM*, uint8_t*)) \
  X(void, BN_clear_free, (BIGNUM*)) \
  X(int, BN_cmp, (const BIGNUM*, const BIGNUM*)) \
  X(int, BN_div, (BIGNUM*, BIGNUM*, const BIGNUM*, const BIGNUM*, BN_CTX*)) \
  X(void, BN_free, (BIGNUM*)) \
  X(int, BN_hex2bn, (BIGNUM**, const char*)) \
  X(int, BN_is_bit_set, (const BIGNUM*, int)) \
  X(int, BN_lshift, (BIGNUM*, const BIGNUM*, int)) \
  X(BIGNUM*, BN_new, ()) \
  X(int, BN_num_bits, (const BIGNUM*)) \
  X(int, BN_rand, (BIGNUM*, int, int, int)) \
  X(int, BN_set_word, (BIGNUM*, BN_ULONG)) \
  X(int, BN_sub, (BIGNUM*, const BIGNUM*, const BIGNUM*)) \
  X(const BIGNUM*, BN_value_one, ()) \
  X(void, CAST_cbc_encrypt, (const uint8_t*, uint8_t*, long, const CAST_KEY*, uint8_t*, int)) \
  X(void, CAST_decrypt, (CAST_LONG*, const CAST_KEY*)) \
  X(void, CAST_encrypt, (CAST_LONG*, const CAST_KEY*)) \
  X(void, CAST_set_key, (CAST_KEY*, int, const uint8_t*)) \
  X(char*, DES_crypt, (const char*, const char*)) \
  X(void, DES_ecb_encrypt, (const_DES_cblock*, DES_cblock*, DES_key_schedule*, int)) \
  X(void, DES_ede3_cbc_encrypt, \
    (const uint8_t*, uint8_t*, long, DES_key_schedule*, DES_key_schedule*, DES_key_schedule*, \
     DES_cblock*, int)) \
  X(void, DES_ncbc_encrypt, \
    (const uint8_t*, uint8_t*, long, DES_key_schedule*, DES_cblock*, int)) \
  X(int, DES_set_key, (const_DES_cblock*, DES_key_schedule*)) \
  X(void, DES_set_key_unchecked, (const_DES_cblock*, DES_key_schedule*)) \
  X(void, DES_set_odd_parity, (DES_cblock*)) \
  X(int, DH_compute_key, (uint8_t*, const BIGNUM*, DH*)) \
  X(void, DH_free, (DH*)) \
  X(int, DH_generate_key, (DH*)) \
  X(DH*, DH_new, ()) \
  X(int, DH_size, (const DH*)) \
  X(void, DSA_SIG_free, (DSA_SIG*)) \
  X(DSA_SIG*, DSA_SIG_new, ()) \
  X(DSA_SIG*, DSA_do_sign, (const uint8_t*, int, DSA*)) \
  X(int, DSA_do_verify, (const uint8_t*, int, DSA_SIG*, DSA*)) \
  X(void, DSA_free, (DSA*)) \
  X(DSA*, DSA_new, ()) \
  X(int, DSA_sign, (int, const uint8_t*, int, uint8_t*, unsigned*, DSA*)) \
  X(int, DSA_size, (const DSA*)) \
  X(int, DSA_verify, (int, const uint8_t*, int, const uint8_t*, int, DSA*)) \
  X(char*, ERR_error_string, (unsigned long, char*)) \
  X(int, EVP_DigestFinal, (EVP_MD_CTX*, uint8_t*, unsigned*)) \
  X(int, EVP_DigestInit, (EVP_MD_CTX*, const EVP_MD*)) \
  X(int, EVP_DigestInit_ex, (EVP_MD_CTX*, const EVP_MD*, ENGINE*)) \
  X(int, EVP_DigestUpdate, (EVP_MD_CTX*, const void*, size_t)) \
  X(EVP_MD_CTX*, EVP_MD_CTX_create, ()) \
  X(void, EVP_MD_CTX_destroy, (EVP_MD_CTX*)) \
  X(void, EVP_PKEY_free, (EVP_PKEY*)) \
  X(int, EVP_add_digest, (const EVP_MD*)) \
  X(const EVP_MD*, EVP_md5, ()) \
  X(const EVP_MD*, EVP_sha1, ()) \
  X(int, FIPS_mode, ()) \
  X(int, FIPS_mode_set, (int)) \
  X(void, HMAC_CTX_cleanup, (HMAC_CTX*)) \
  X(void, HMAC_CTX_init, (HMAC_CTX*)) \
  X(int, HMAC_Final, (HMAC_CTX*, uint8_t*, unsigned*)) \
  X(int, HMAC_Init, (HMAC_CTX*, const void*, int, const EVP_MD*)) \
  X(int, HMAC_Init_ex, (HMAC_CTX*, const void*, int, const EVP_MD*, ENGINE*)) \
  X(int, HMAC_Update, (HMAC_CTX*, const uint8_t*, size_t)) \
  X(int, MD4_Final, (uint8_t*, MD4_CTX*)) \
  X(int, MD4_Init, (MD4_CTX*)) \
  X(int, MD4_Update, (MD4_CTX*, const void*, size_t)) \
  X(int, MD5_Final, (uint8_t*, MD5_CTX*)) \
  X(int, MD5_Init, (MD5_CTX*)) \
  X(int, MD5_Update, (MD5_CTX*, const void*, size_t)) \
  X(int, OBJ_create, (const char*, const char*, const char*)) \
  X(ASN1_OBJECT*, OBJ_nid2obj, (int)) \
  X(int, OBJ_txt2nid, (const char*)) \
  X(void, OPENSSL_add_all_algorithms_conf, ()) \
  X(void*, PEM_ASN1_read_bio, (d2i_of_void*, const char*, BIO*, void**, pem_password_cb*, void*)) \
  X(PKCS7_SIGNER_INFO*, PKCS7_add_signature, (PKCS7*, X509*, EVP_PKEY*, const EVP_MD*)) \
  X(int, PKCS7_add_signed_attribute, (PKCS7_SIGNER_INFO*, int, int, void*)) \
  X(int, PKCS7_content_new, (PKCS7*, int)) \
  X(int, PKCS7_dataFinal, (PKCS7*, BIO*)) \
  X(BIO*, PKCS7_dataInit, (PKCS7*, BIO*)) \
  X(PKCS7*, PKCS7_new, ()) \
  X(int, PKCS7_set_type, (PKCS7*, int)) \
  X(const RAND_METHOD*, RAND_get_rand_method, ()) \
  X(int, RAND_set_rand_method, (const RAND_METHOD*)) \
  X(void, RC2_decrypt, (unsigned long*, RC2_KEY*)) \
  X(void, RC2_encrypt, (unsigned long*, RC2_KEY*)) \
  X(void, RC2_set_key, (RC2_KEY*, int, const uint8_t*, int)) \
  X(void, RC4_set_key, (RC4_KEY*, int, const uint8_t*)) \
  X(void, RSA_free, (RSA*)) \
  X(const RSA_METHOD*, RSA_get_method, (const RSA*)) \
  X(RSA*, RSA_new, ()) \
  X(int, RSA_private_decrypt, (int, const uint8_t*, uint8_t*, RSA*, int)) \
  X(int, RSA_private_encrypt, (int, const uint8_t*, uint8_t*, RSA*, int)) \
  X(int, RSA_public_decrypt, (int, const uint8_t*, uint8_t*, RSA*, int)) \
  X(int, RSA_public_encrypt, (int, const uint8_t*, uint8_t*, RSA*, int)) \
  X(int, RSA_sign, (int, const uint8_t*, unsigned, uint8_t*, unsigned*, RSA*)) \
  X(int, RSA_size, (const RSA*)) \
  X(int, RSA_verify, (int, const uint8_t*, unsigned, const uint8_t*, unsigned, RSA*)) \
  X(void, X509_free, (X509*)) \
  X(EVP_PKEY*, X509_get_pubkey, (X509*)) \
  X(X509*, X509_new, ()) \
  X(void, RC4, (RC4_KEY*, size_t, const uint8_t*, uint8_t*)) \
  X(EVP_PKEY*, EVP_PKEY_new, ()) \
  X(int, i2d_PKCS7_SIGNER_INFO, (PKCS7_SIGNER_INFO*, uint8_t**)) \
  X(ASN1_OBJECT*, OBJ_txt2obj, (const char*, int)) \
  X(EVP_PKEY*, PEM_read_bio_PrivateKey, (BIO*, EVP_PKEY**, pem_password_cb*, void*)) \
  X(int, i2d_PKCS7, (PKCS7*, uint8_t**)) \
  X(int, PKCS7_add_attribute, (PKCS7_SIGNER_INFO*, int, int, void*)) \
  X(PKCS7*, d2i_PKCS7_bio, (BIO*, PKCS7**)) \
  X(int, PKCS7_add_certificate, (PKCS7*, X509*)) \
  X(void*, sk_value, (const OPENSSL_STACK*, int)) \
  X(int, sk_num, (const OPENSSL_STACK*)) \
  X(ASN1_STRING*, ASN1_STRING_new, ()) \
  X(int, ASN1_STRING_set, (ASN1_STRING*, const void*, int)) \
  X(void*, CRYPTO_malloc, (int, const char*, int)) \
  X(void, CRYPTO_free, (void*)) \
  X(int, i2d_ASN1_bytes, (ASN1_STRING*, uint8_t**, int, int)) \
  X(X509*, PEM_read_bio_X509, (BIO*, X509**, pem_password_cb*, void*)) \
  X(const ASN1_ITEM*, ASN1_ANY_it, ()) \
  X(const ASN1_ITEM*, ASN1_OCTET_STRING_it, ()) \
  X(const ASN1_ITEM*, ASN1_OBJECT_it, ()) \
  X(int, ASN1_item_i2d, (ASN1_VALUE*, uint8_t**, const ASN1_ITEM*)) \
  X(ASN1_VALUE*, ASN1_item_d2i, (ASN1_VALUE**, const uint8_t**, long, const ASN1_ITEM*)) \
  X(ASN1_VALUE*, ASN1_item_new, (const ASN1_ITEM*)) \
  X(void, ASN1_item_free, (ASN1_VALUE*, const ASN1_ITEM*)) \
  X(void, RAND_add, (const void*, int, double)) \
  X(int, RAND_pseudo_bytes, (uint8_t*, int)) \
  X(int, RAND_bytes, (uint8_t*, int)) \
  X(unsigned long, ERR_get_error, ()) \
  X(void, CRYPTO_cleanup_all_ex_data, ()) \
  X(const EVP_CIPHER*, EVP_enc_null, ()) \
  X(const EVP_CIPHER*, EVP_des_cbc, ()) \
  X(const EVP_CIPHER*, EVP_des_ede3_cbc, ()) \
  X(const EVP_CIPHER*, EVP_bf_cbc, ()) \
  X(const EVP_CIPHER*, EVP_cast5_cbc, ()) \
  X(const EVP_CIPHER*, EVP_rc4, ()) \
  X(int, EVP_Cipher, (EVP_CIPHER_CTX*, uint8_t*, const uint8_t*, unsigned)) \
  X(void, EVP_CIPHER_CTX_init, (EVP_CIPHER_CTX*)) \
  X(int, EVP_CipherInit, \
    (EVP_CIPHER_CTX*, const EVP_CIPHER*, const uint8_t*, const uint8_t*, int)) \
  X(int, EVP_CIPHER_CTX_key_length, (const EVP_CIPHER_CTX*)) \
  X(int, EVP_CIPHER_CTX_set_key_length, (EVP_CIPHER_CTX*, int)) \
  X(const EVP_CIPHER*, EVP_aes_128_cbc, ()) \
  X(const EVP_CIPHER*, EVP_aes_192_cbc, ()) \
  X(const EVP_CIPHER*, EVP_aes_256_cbc, ()) \
  X(int, EVP_CIPHER_CTX_cleanup, (EVP_CIPHER_CTX*)) \
  X(STACK_OF(PKCS7)*, PKCS12_unpack_authsafes, (PKCS12*)) \
  X(int, OBJ_obj2nid, (const ASN1_OBJECT*)) \
  X(void, sk_pop_free, (OPENSSL_STACK*, void (*)(void*))) \
  X(PKCS12*, d2i_PKCS12_bio, (BIO*, PKCS12**)) \
  X(void, PKCS12_free, (PKCS12*)) \
  X(int, EVP_PKEY_set1_RSA, (EVP_PKEY*, RSA*)) \
  X(int, EVP_PKEY_set1_DSA, (EVP_PKEY*, DSA*)) \
  X(RSA*, EVP_PKEY_get1_RSA, (EVP_PKEY*)) \
  X(DSA*, EVP_PKEY_get1_DSA, (EVP_PKEY*)) \
  X(void, OBJ_cleanup, ()) \
  X(void, EVP_cleanup, ()) \
  X(void, ERR_clear_error, ()) \
  X(void, ERR_free_strings, ()) \
  X(void, ERR_remove_state, (unsigned long)) \
  X(X509*, PKCS12_certbag2x509, (PKCS12_SAFEBAG*)) \
  X(EVP_PKEY*, EVP_PKCS82PKEY, (PKCS8_PRIV_KEY_INFO*)) \
  X(PKCS8_PRIV_KEY_INFO*, PKCS12_decrypt_skey, (PKCS12_SAFEBAG*, const char*, int)) \
  X(void, PKCS8_PRIV_KEY_INFO_free, (PKCS8_PRIV_KEY_INFO*)) \
  X(BIO*, BIO_new_file, (const char*, const char*)) \
  X(ASN1_TYPE*, PKCS12_get_attr_gen, (STACK_OF(X509_ATTRIBUTE)*, int)) \
  X(STACK_OF(PKCS12_SAFEBAG)*, PKCS12_unpack_p7data, (PKCS7*)) \
  X(STACK_OF(PKCS12_SAFEBAG)*, PKCS12_unpack_p7encdata, (PKCS7*, const char*, int)) \
  X(void, PKCS7_free, (PKCS7*)) \
  X(void, PKCS12_SAFEBAG_free, (PKCS12_SAFEBAG*)) \
  X(int, BN_mod_exp, (BIGNUM*, const BIGNUM*, const BIGNUM*, const BIGNUM*, BN_CTX*)) \
  X(int, EVP_SignFinal, (EVP_MD_CTX*, uint8_t*, unsigned*, EVP_PKEY*)) \
  X(int, EVP_EncryptUpdate, (EVP_CIPHER_CTX*, uint8_t*, int*, const uint8_t*, int)) \
  X(int, EVP_EncryptInit, (EVP_CIPHER_CTX*, const EVP_CIPHER*, const uint8_t*, const uint8_t*)) \
  X(int, EVP_DecryptInit, (EVP_CIPHER_CTX*, const EVP_CIPHER*, const uint8_t*, const uint8_t*)) \
  X(const EVP_CIPHER*, EVP_aes_128_ecb, ()) \
  X(const EVP_CIPHER*, EVP_aes_192_ecb, ()) \
  X(const EVP_CIPHER*, EVP_aes_256_ecb, ()) \
  X(int, EVP_EncryptInit_ex, \
    (EVP_CIPHER_CTX*, const EVP_CIPHER*, ENGINE*, const uint8_t*, const uint8_t*)) \
  X(int, EVP_DecryptInit_ex, \
    (EVP_CIPHER_CTX*, const EVP_CIPHER*, ENGINE*, const uint8_t*, const uint8_t*)) \
  X(int, EVP_CIPHER_CTX_set_padding, (EVP_CIPHER_CTX*, int)) \
  X(int, EVP_DecryptUpdate, (EVP_CIPHER_CTX*, uint8_t*, int*, const uint8_t*, int)) \
  X(size_t, EC_POINT_point2oct, \
    (const EC_GROUP*, const EC_POINT*, point_conversion_form_t, uint8_t*, size_t, BN_CTX*)) \
  X(int, EC_POINT_oct2point, (const EC_GROUP*, EC_POINT*, const uint8_t*, size_t, BN_CTX*)) \
  X(void, BN_CTX_start, (BN_CTX*)) \
  X(int, EC_METHOD_get_field_type, (const EC_METHOD*)) \
  X(const EC_METHOD*, EC_GROUP_method_of, (const EC_GROUP*)) \
  X(int, EC_POINT_is_at_infinity, (const EC_GROUP*, const EC_POINT*)) \
  X(BIGNUM*, BN_CTX_get, (BN_CTX*)) \
  X(int, EC_GROUP_get_order, (const EC_GROUP*, BIGNUM*, BN_CTX*)) \
  X(int, EC_POINT_get_affine_coordinates_GFp, \
    (const EC_GROUP*, const EC_POINT*, BIGNUM*, BIGNUM*, BN_CTX*)) \
  X(EC_POINT*, EC_POINT_new, (const EC_GROUP*)) \
  X(int, EC_POINT_mul, \
    (const EC_GROUP*, EC_POINT*, const BIGNUM*, const EC_POINT*, const BIGNUM*, BN_CTX*)) \
  X(void, EC_POINT_free, (EC_POINT*)) \
  X(EC_KEY*, EC_KEY_new_by_curve_name, (int)) \
  X(int, EC_KEY_generate_key, (EC_KEY*)) \
  X(const EC_GROUP*, EC_KEY_get0_group, (const EC_KEY*)) \
  X(const EC_POINT*, EC_KEY_get0_public_key, (const EC_KEY*)) \
  X(int, EC_GROUP_get_degree, (const EC_GROUP*)) \
  X(int, ECDH_compute_key, \
    (void*, size_t, const EC_POINT*, EC_KEY*, void* (*)(const void*, size_t, void*, size_t*))) \
  X(void, EC_POINT_clear_free, (EC_POINT*)) \
  X(void, EC_KEY_free, (EC_KEY*)) \
  X(const EVP_MD*, EVP_sha256, ()) \
  X(const EVP_MD*, EVP_sha384, ()) \
  X(const EVP_MD*, EVP_sha512, ()) \
  X(int, EVP_MD_size, (const EVP_MD*)) \
  X(int, EC_KEY_set_public_key, (EC_KEY*, const EC_POINT*)) \
  X(ECDSA_SIG*, ECDSA_SIG_new, ()) \
  X(void, ECDSA_SIG_free, (ECDSA_SIG*)) \
  X(int, EC_KEY_set_private_key, (EC_KEY*, const BIGNUM*)) \
  X(void, EVP_MD_CTX_init, (EVP_MD_CTX*)) \
  X(int, EVP_VerifyFinal, (EVP_MD_CTX*, const uint8_t*, unsigned, EVP_PKEY*)) \
  X(ECDSA_SIG*, ECDSA_do_sign, (const uint8_t*, int, EC_KEY*)) \
  X(int, ECDSA_do_verify, (const uint8_t*, int, const ECDSA_SIG*, EC_KEY*)) \
  X(int, i2d_DSA_SIG, (const DSA_SIG*, uint8_t**)) \
  X(const EVP_MD*, EVP_dss, ()) \
  X(DSA_SIG*, d2i_DSA_SIG, (DSA_SIG**, const uint8_t**, long)) \
  X(EC_KEY*, EVP_PKEY_get1_EC_KEY, (EVP_PKEY*)) \
  X(BIO_METHOD*, BIO_s_file, ()) \
  X(int, EVP_MD_CTX_cleanup, (EVP_MD_CTX*)) \
  X(const EVP_CIPHER*, EVP_aes_128_gcm, ()) \
  X(const EVP_CIPHER*, EVP_aes_192_gcm, ()) \
  X(const EVP_CIPHER*, EVP_aes_256_gcm, ()) \
  X(int, EVP_CIPHER_CTX_ctrl, (EVP_CIPHER_CTX*, int, int, void*)) \
  X(int, EC_GROUP_get_curve_name, (const EC_GROUP*)) \
  X(EC_GROUP*, EC_GROUP_new_by_curve_name, (int)) \
  X(int, EC_GROUP_cmp, (const EC_GROUP*, const EC_GROUP*, BN_CTX*)) \
  X(void, EC_GROUP_free, (EC_GROUP*)) \
  X(void, EC_GROUP_set_asn1_flag, (EC_GROUP*, int)) \
  X(int, EC_KEY_set_group, (EC_KEY*, const EC_GROUP*)) \
  X(const BIGNUM*, EC_KEY_get0_private_key, (const EC_KEY*)) \
  X(void, EVP_CIPHER_CTX_free, (EVP_CIPHER_CTX*)) \
  X(EVP_CIPHER_CTX*, EVP_CIPHER_CTX_new, ())
// clang-format on
