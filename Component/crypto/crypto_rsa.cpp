/*
 * Loads RSA keys, signs with them and checks signatures under the one scheme given to the
 * constructor. The setters fill rsa_, which the other methods read. Verify opens a signature with
 * the public key and compares the whole result with a message that EncodeMessage builds afresh, so
 * no padding is ever parsed. Sign leaves the padding to the library.
 */
#include "Component/crypto/crypto_rsa.h"

#include <algorithm>

#include "Component/crypto/bignum.h"
#include "Component/crypto/signature.h"

namespace kestorin {
namespace {

// Under an exponent of 1 anybody can sign. The size limits are the library's own; they bound the
// time that a peer can make us spend.
bool IsUsablePublicKey(const BIGNUM* n, const BIGNUM* e) {
  const int bits = BitCount(n);
  return IsOdd(n) && IsOdd(e) && IsNontrivialModulo(e, n) && bits <= OPENSSL_RSA_MAX_MODULUS_BITS &&
         (bits <= OPENSSL_RSA_SMALL_MODULUS_BITS || BitCount(e) <= OPENSSL_RSA_MAX_PUBEXP_BITS);
}

// The given numbers are checked first, because the exponents are then worked out modulo p - 1 and
// q - 1. Those are checked last, wherever they came from: if p - 1 divides d, dmp1 becomes 0 and
// the key is refused.
bool CompletePrivateKey(RsaNumbers& key) {
  const auto fits = [&](const BignumPtr* number) {
    return !IsZero(number->get()) && IsLess(number->get(), key.n.get());
  };
  return std::ranges::all_of(std::array{&key.d, &key.p, &key.q, &key.iqmp}, fits) &&
         CompleteCrtExponents(key) && fits(&key.dmp1) && fits(&key.dmq1);
}

// signature^e mod n in as many bytes as n has; empty on failure.
SecretBytes OpenSignature(const RsaView& key, Bytes signature) {
  const BignumPtr s = BignumFromBytes(signature);
  const BignumPtr m = NewBignum();
  const BignumContextPtr context(libcrypto.BN_CTX_new());
  SecretBytes message(ByteCount(key.n));
  // s and s + n would open to the same number, so a value of n or more is refused. Right alignment
  // restores the leading zero byte, which a number cannot show.
  if (!IsLess(s.get(), key.n) || !context ||
      libcrypto.BN_mod_exp(m.get(), s.get(), key.e, key.n, context.get()) != 1 ||
      !WriteRightAligned(message, m.get())) {
    return {};
  }
  return message;
}

}  // namespace

bool CompleteCrtExponents(RsaNumbers& key) {
  const auto complete = [&](BignumPtr& exponent, const BignumPtr& prime) {
    if (!exponent || IsZero(exponent.get())) {
      // With p = 61, q = 53 and d = 2753, dmp1 is 2753 mod 60 = 53 and dmq1 is 2753 mod 52 = 49.
      exponent = Remainder(key.d.get(), MinusOne(prime.get()).get());
    }
    return exponent != nullptr;
  };
  return complete(key.dmp1, key.p) && complete(key.dmq1, key.q);
}

bool cryptoRSABase::SetPublicKeyBlob(Bytes blob) {
  Buffer fields(blob);
  if (fields.GetText() != kRsaKeyType) return false;
  RsaNumbers key;
  key.e = ReadMPInt(fields);
  key.n = ReadMPInt(fields);
  rsa_ = MakeRsa(std::move(key));
  return rsa_ != nullptr;
}

SecretBytes cryptoRSABase::GetPublicKeyBlob() const {
  if (!rsa_) return {};
  const RsaView key = ViewOf(rsa_.get());
  Buffer blob;
  blob.PutCString(kRsaKeyType);
  blob.PutMPInt(key.e);
  blob.PutMPInt(key.n);
  return CopyOf(blob);
}

bool cryptoRSABase::SetPrivateKeyBlob(Buffer& blob) {
  RsaNumbers key;
  for (BignumPtr* number :
       {&key.n, &key.e, &key.d, &key.p, &key.q, &key.dmp1, &key.dmq1, &key.iqmp}) {
    *number = ReadMPInt(blob);
  }
  // The malformed flag stays set until Clear, so one look after the last read is enough. A key
  // refused here leaves the earlier one in rsa_.
  if (blob.Malformed() || !IsUsablePublicKey(key.n.get(), key.e.get()) ||
      !CompletePrivateKey(key)) {
    return false;
  }
  rsa_ = MakeRsa(std::move(key));
  return rsa_ != nullptr;
}

// Counts the bits of the number, whatever zeros its mpint had in front.
bool cryptoRSABase::IsWeakHostKey() const {
  return !rsa_ || BitCount(ViewOf(rsa_.get()).n) < kMinHostKeyBits;
}

// RFC 8017 section 9.2: 00 01 FF ... FF 00, the digest's description, the hash.
SecretBytes cryptoRSABase::EncodeMessage(Bytes data, size_t modulusLength) const {
  const SecretBytes hash = Hash(scheme_.digest, {data});
  const size_t tailLength = scheme_.digestInfo.size() + hash.size();
  // For SHA-256 and a 256-byte modulus the tail is 19 + 32 = 51 bytes, which leaves room for 202
  // bytes of FF.
  if (hash.empty() || modulusLength < RSA_PKCS1_PADDING_SIZE + tailLength) return {};
  SecretBytes message(modulusLength, 0xFF);
  const auto tail = message.end() - tailLength;
  message[0] = 0x00;
  message[1] = 0x01;
  tail[-1] = 0x00;
  std::ranges::copy(hash, std::ranges::copy(AsBytes(scheme_.digestInfo), tail).out);
  return message;
}

// By hand, because the library refuses a signature whose leading zeros the signer has dropped.
Verdict cryptoRSABase::Verify(Bytes signature, Bytes data) {
  const auto blob = ParseSignatureBlob(signature);
  if (!blob || blob->type != scheme_.name) return Verdict::kMalformed;
  if (!rsa_) return Verdict::kBad;
  const RsaView key = ViewOf(rsa_.get());
  // SetPublicKeyBlob does not check the numbers, so their limits must be applied here, before the
  // costly exponentiation.
  if (!IsUsablePublicKey(key.n, key.e)) return Verdict::kBad;
  const SecretBytes expected = EncodeMessage(data, ByteCount(key.n));
  // Both sides are empty when both fail, and would compare equal; hence the test for an empty
  // `expected`.
  const bool good = !expected.empty() && expected == OpenSignature(key, blob->value);
  return good ? Verdict::kGood : Verdict::kBad;
}

SecretBytes cryptoRSABase::Sign(Bytes data) {
  if (!rsa_ || !ViewOf(rsa_.get()).d) return {};
  const size_t length = libcrypto.RSA_size(rsa_.get());
  SecretBytes value = LibrarySign(WrapKey(rsa_.get()), LibraryDigest(scheme_.digest), data, length);
  if (value.empty()) return {};
  // The value always fills the modulus length: 255 bytes under a 256-byte modulus get one zero in
  // front. LibrarySign returns at most `length` bytes, so the subtraction cannot wrap.
  value.insert(value.begin(), length - value.size(), 0);
  return MakeSignatureBlob(scheme_.name, value);
}

}  // namespace kestorin
