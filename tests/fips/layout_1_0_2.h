// The key structures of OpenSSL 1.0.2, whole and in its order, as the stand-in that is laid out
// like that version makes them. The numbers are libcrypto's, whose BIGNUM lies as 1.0.2's does.
#pragma once

#include <openssl/types.h>

namespace kestorin::test {

struct ExData102 {
  void* stack{};
  int dummy{};
};

struct Rsa102 {
  int pad{};
  long version{};
  const RSA_METHOD* method{};
  ENGINE* engine{};
  BIGNUM *n{}, *e{}, *d{}, *p{}, *q{}, *dmp1{}, *dmq1{}, *iqmp{};
  ExData102 exData{};
  int references{};
  int flags{};
  BN_MONT_CTX *montgomeryN{}, *montgomeryP{}, *montgomeryQ{};
  char* bignumData{};
  BN_BLINDING *blinding{}, *mtBlinding{};
};

struct Dsa102 {
  int pad{};
  long version{};
  int writeParameters{};
  BIGNUM *p{}, *q{}, *g{};
  BIGNUM *publicKey{}, *privateKey{};
  BIGNUM *kInverse{}, *r{};
  int flags{};
  BN_MONT_CTX* montgomeryP{};
  int references{};
  ExData102 exData{};
  const DSA_METHOD* method{};
  ENGINE* engine{};
};

struct Dh102 {
  int pad{};
  int version{};
  BIGNUM *p{}, *g{};
  long length{};
  BIGNUM *publicKey{}, *privateKey{};
  int flags{};
  BN_MONT_CTX* montgomeryP{};
  BIGNUM *q{}, *j{};
  unsigned char* seed{};
  int seedLength{};
  BIGNUM* counter{};
  int references{};
  ExData102 exData{};
  const DH_METHOD* method{};
  ENGINE* engine{};
};

}  // namespace kestorin::test
