#include "Component/keys/key_numbers.h"

#include <algorithm>

#include "Component/crypto/bignum.h"
#include "Component/crypto/crypto_rsa.h"
#include "Component/crypto/signature.h"

namespace kestorin {
namespace {

// No server takes a larger key, and the limit bounds the time that a check takes.
bool AreInRange(std::initializer_list<const BIGNUM*> numbers) {
  return std::ranges::all_of(numbers, [](const BIGNUM* number) {
    return number && !IsNegative(number) && BitCount(number) <= OPENSSL_RSA_MAX_MODULUS_BITS;
  });
}

bool LeavesRemainder(const BIGNUM* a, const BIGNUM* divisor, const BIGNUM* expected) {
  const BignumPtr remainder = Remainder(a, divisor);
  return remainder && libcrypto.BN_cmp(remainder.get(), expected) == 0;
}

bool Divides(const BIGNUM* divisor, const BIGNUM* a) {
  return LeavesRemainder(a, divisor, NewBignum().get());
}

bool AreInverses(const BIGNUM* a, const BIGNUM* b, const BIGNUM* modulus) {
  // The binding table neither multiplies nor adds, so this shifts and subtracts -a.
  const BignumPtr product = NewBignum();
  const BignumPtr minusA = NewBignum();
  BIGNUM* sum = product.get();
  bool good = libcrypto.BN_sub(minusA.get(), sum, a) == 1;
  for (int bit = BitCount(b) - 1; good && bit >= 0; --bit) {
    good = libcrypto.BN_lshift(sum, sum, 1) == 1 &&
           (!libcrypto.BN_is_bit_set(b, bit) || libcrypto.BN_sub(sum, sum, minusA.get()) == 1);
  }
  return good && LeavesRemainder(sum, modulus, libcrypto.BN_value_one());
}

// RFC 8017 section 3.2. The modulus may have more primes than two, and a format may leave the
// exponent out.
bool IsPrimeOf(const RsaView& key, const BIGNUM* prime, const BIGNUM* crtExponent) {
  const BignumPtr order = MinusOne(prime);
  return Divides(prime, key.n) && AreInverses(key.d, key.e, order.get()) &&
         (IsZero(crtExponent) || LeavesRemainder(key.d, order.get(), crtExponent));
}

}  // namespace

bool ReadNumbers(Buffer& source, NumberEncoding encoding,
                 std::initializer_list<BignumPtr*> numbers) {
  for (BignumPtr* number : numbers) {
    *number = NewBignum();
    (source.*encoding)(number->get());
  }
  return !source.Malformed();
}

bool ComputeCrtExponents(RsaNumbers& key) {
  return AreInRange({key.d.get(), key.p.get(), key.q.get()}) && CompleteCrtExponents(key);
}

EvpKeyPtr MakeKey(RsaNumbers numbers) {
  const RsaPtr rsa = MakeRsa(std::move(numbers));
  return rsa ? WrapKey(rsa.get()) : nullptr;
}

EvpKeyPtr MakeKey(DsaNumbers numbers) {
  const DsaPtr dsa = MakeDsa(std::move(numbers));
  return dsa ? WrapKey(dsa.get()) : nullptr;
}

bool BelongTogether(const RsaView& key) {
  const auto& [n, e, d, p, q, dmp1, dmq1, iqmp] = key;
  // The formats differ in which prime's inverse they keep.
  return AreInRange({n, e, d, p, q, dmp1, dmq1, iqmp}) && !IsZero(n) && IsPrimeOf(key, p, dmp1) &&
         IsPrimeOf(key, q, dmq1) && (AreInverses(iqmp, q, p) || AreInverses(iqmp, p, q));
}

bool BelongTogether(const DsaView& key) {
  const auto& [p, q, g, y, x] = key;
  // FIPS 186-4 section 4.1 keeps x below q, which also bounds the exponentiations below.
  if (!AreInRange({p, q, g, y, x}) || IsZero(x) || !IsLess(x, q) ||
      !Divides(q, MinusOne(p).get()) || !IsNontrivialModulo(g, p)) {
    return false;
  }
  // PKCS#8 and PKCS#12 hold no y, and the library derives one from whatever g the file holds: a
  // damaged g shows only in its order, which must be q (FIPS 186-4 section 4.1).
  const BignumContextPtr context(libcrypto.BN_CTX_new());
  const auto isPower = [&key, &context](const BIGNUM* exponent, const BIGNUM* expected) {
    const BignumPtr power = NewBignum();
    return libcrypto.BN_mod_exp(power.get(), key.g, exponent, key.p, context.get()) == 1 &&
           libcrypto.BN_cmp(power.get(), expected) == 0;
  };
  return context && isPower(q, libcrypto.BN_value_one()) && isPower(x, y);
}

bool BelongTogether(const EC_KEY* key) {
  const EC_GROUP* group = libcrypto.EC_KEY_get0_group(key);
  const BIGNUM* scalar = libcrypto.EC_KEY_get0_private_key(key);
  const EC_POINT* point = libcrypto.EC_KEY_get0_public_key(key);
  const EcPointPtr product(libcrypto.EC_POINT_new(group));
  Buffer computed;
  Buffer stored;
  return AreInRange({scalar}) && point && product &&
         libcrypto.EC_POINT_mul(group, product.get(), scalar, nullptr, nullptr, nullptr) == 1 &&
         libcrypto.EC_POINT_is_at_infinity(group, product.get()) == 0 &&
         computed.PutECPoint(group, product.get()) && stored.PutECPoint(group, point) &&
         computed.Text() == stored.Text();
}

}  // namespace kestorin
