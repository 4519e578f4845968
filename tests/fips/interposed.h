// The functions of libcrypto that the stand-in puts its own in front of, as X(result, name,
// parameters) with libcrypto's signatures. tests/fips/CMakeLists.txt renames libcrypto's own to
// StandInOriginal_NAME, which its other functions still call.
#pragma once

// clang-format off
#define STAND_IN_INTERPOSED(X) \
  X(int, AES_set_decrypt_key, (const unsigned char*, const int, AES_KEY*)) \
  X(int, AES_set_encrypt_key, (const unsigned char*, const int, AES_KEY*)) \
  X(void, BF_set_key, (BF_KEY*, int, const unsigned char*)) \
  X(void, CAST_set_key, (CAST_KEY*, int, const unsigned char*)) \
  X(int, DES_set_key, (const_DES_cblock*, DES_key_schedule*)) \
  X(void, DES_set_key_unchecked, (const_DES_cblock*, DES_key_schedule*)) \
  X(int, MD4_Init, (MD4_CTX*)) \
  X(int, MD5_Init, (MD5_CTX*)) \
  X(void, RC2_set_key, (RC2_KEY*, int, const unsigned char*, int)) \
  X(void, RC4_set_key, (RC4_KEY*, int, const unsigned char*)) \
  X(void, ERR_clear_error, ()) \
  X(unsigned long, ERR_get_error, ()) \
  X(void, RAND_add, (const void*, int, double)) \
  X(int, RAND_bytes, (unsigned char*, int)) \
  X(RSA*, RSA_new, ()) \
  X(void, RSA_free, (RSA*)) \
  X(int, RSA_size, (const RSA*)) \
  X(const RSA_METHOD*, RSA_get_method, (const RSA*)) \
  X(DSA*, DSA_new, ()) \
  X(void, DSA_free, (DSA*)) \
  X(int, DSA_size, (const DSA*)) \
  X(DH*, DH_new, ()) \
  X(void, DH_free, (DH*)) \
  X(int, DH_size, (const DH*)) \
  X(int, DH_generate_key, (DH*)) \
  X(int, DH_compute_key, (unsigned char*, const BIGNUM*, DH*)) \
  X(int, EVP_PKEY_set1_RSA, (EVP_PKEY*, RSA*)) \
  X(int, EVP_PKEY_set1_DSA, (EVP_PKEY*, DSA*)) \
  X(RSA*, EVP_PKEY_get1_RSA, (EVP_PKEY*)) \
  X(DSA*, EVP_PKEY_get1_DSA, (EVP_PKEY*))
// clang-format on
