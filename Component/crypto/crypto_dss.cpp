/*
 * Holds one DSA key and translates between the SSH forms of keys and signatures and those of the
 * library. SSH carries r and s as two fixed 20-byte halves, the library wants DER, so Verify
 * encodes before it checks and Sign decodes after it signs. A public key is stored without judging
 * its numbers, which Verify does at each use; a private key is judged before it is stored.
 */
#include "Component/crypto/crypto_dss.h"

#include <algorithm>

#include "Component/crypto/bignum.h"
#include "Component/crypto/crypto_digest.h"
#include "Component/crypto/signature.h"
#include "Component/openssl/accessors.h"

namespace kestorin {
namespace {

// Servers with certificates sign under this name, some of them in DER.
constexpr std::string_view kCertificateSignatureType = "x509v3-sign-dss";
constexpr size_t kIntegerLength = 20;
constexpr size_t kSignatureLength = 2 * kIntegerLength;
constexpr uint8_t kDerInteger = 0x02;
constexpr uint8_t kDerSequence = 0x30;

// Big-endian, of at most kIntegerLength bytes each.
struct SignatureIntegers {
  // Views, not copies: the signature they were read from must outlive them.
  Bytes r, s;
};

// Takes an INTEGER off the front of `der`. Of a long one the low bytes count.
std::optional<Bytes> TakeDerInteger(Bytes& der) {
  // The size is tested first, so that taking the two header bytes off it cannot wrap below zero.
  if (der.size() < 2 || der[0] != kDerInteger || der[1] > der.size() - 2) return std::nullopt;
  const Bytes content = der.subspan(2, der[1]);
  der = der.subspan(2 + content.size());
  // A DER integer with its top bit set gets a zero byte in front: of 21 bytes, the last 20 are the
  // number.
  return content.last(std::min(content.size(), kIntegerLength));
}

std::optional<SignatureIntegers> ReadSignature(Bytes signature) {
  const auto blob = ParseSignatureBlob(signature);
  if (!blob || (blob->type != kDssKeyType && blob->type != kCertificateSignatureType)) {
    return std::nullopt;
  }
  const Bytes value = blob->value;
  // Two bare halves of 20 bytes, r before s. Only a value of another length goes on to the DER
  // branch, and only under the certificate name.
  if (value.size() == kSignatureLength) {
    return SignatureIntegers{value.first(kIntegerLength), value.last(kIntegerLength)};
  }
  if (blob->type != kCertificateSignatureType || value.size() < kSignatureLength ||
      value[0] != kDerSequence || value[1] >= value.size()) {
    return std::nullopt;
  }
  Bytes der = value.subspan(2);
  // Each call moves `der` past what it took, so r has to be read before s.
  const auto r = TakeDerInteger(der);
  const auto s = TakeDerInteger(der);
  if (!r || !s) return std::nullopt;
  return SignatureIntegers{*r, *s};
}

// Empty on failure.
SecretBytes EncodeDer(const SignatureIntegers& integers) {
  const DsaSignaturePtr signature =
      MakeDsaSignature(BignumFromBytes(integers.r), BignumFromBytes(integers.s));
  // With a null output the library only reports the length, which sizes the buffer for the second
  // call.
  const int length = signature ? libcrypto.i2d_DSA_SIG(signature.get(), nullptr) : 0;
  if (length <= 0) return {};
  SecretBytes der(length);
  // The library advances the pointer it is given, so it gets a copy.
  uint8_t* cursor = der.data();
  if (libcrypto.i2d_DSA_SIG(signature.get(), &cursor) != length) return {};
  return der;
}

DsaNumbers ReadPublicNumbers(Buffer& blob) {
  DsaNumbers key;
  // The order p, q, g, y is that of the wire, and GetPublicKeyBlob writes the same.
  for (BignumPtr* number : {&key.p, &key.q, &key.g, &key.y}) *number = ReadMPInt(blob);
  return key;
}

// With a trivial g or y anybody can sign. The size limit is the library's own.
bool IsUsablePublicKey(const DsaView& key) {
  return IsOdd(key.p) && BitCount(key.p) <= OPENSSL_DSA_MAX_MODULUS_BITS &&
         IsNontrivialModulo(key.q, key.p) && IsNontrivialModulo(key.g, key.p) &&
         IsNontrivialModulo(key.y, key.p);
}

}  // namespace

bool cryptoDSS::SetPublicKeyBlob(Bytes blob) {
  Buffer fields(blob);
  if (fields.GetText() != kDssKeyType) return false;
  dsa_ = MakeDsa(ReadPublicNumbers(fields));
  return dsa_ != nullptr;
}

SecretBytes cryptoDSS::GetPublicKeyBlob() const {
  if (!dsa_) return {};
  const DsaView key = ViewOf(dsa_.get());
  Buffer blob;
  blob.PutCString(kDssKeyType);
  for (const BIGNUM* number : {key.p, key.q, key.g, key.y}) blob.PutMPInt(number);
  return CopyOf(blob);
}

bool cryptoDSS::SetPrivateKeyBlob(Buffer& blob) {
  DsaNumbers key = ReadPublicNumbers(blob);
  key.x = ReadMPInt(blob);
  // The private exponent has to lie strictly between 0 and q.
  if (IsZero(key.x.get()) || !IsLess(key.x.get(), key.q.get())) return false;
  // A wider subgroup makes signatures that "ssh-dss" cannot carry (RFC 4253 section 6.6).
  if (ByteCount(key.q.get()) > kIntegerLength) return false;
  DsaPtr dsa = MakeDsa(std::move(key));
  if (!dsa || !IsUsablePublicKey(ViewOf(dsa.get()))) return false;
  // The key held so far is replaced only here, so a refused blob leaves it untouched.
  dsa_ = std::move(dsa);
  return true;
}

// Counts the bits of the number, whatever zeros its mpint had in front.
bool cryptoDSS::IsWeakHostKey() const {
  // No key counts as weak. A p of 1023 bits is weak, one of 1024 is not.
  return !dsa_ || BitCount(ViewOf(dsa_.get()).p) < kMinHostKeyBits;
}

Verdict cryptoDSS::Verify(Bytes signature, Bytes data) {
  const auto integers = ReadSignature(signature);
  // A signature that cannot be parsed is kMalformed even when there is no key; whatever fails
  // after this is kBad.
  if (!integers) return Verdict::kMalformed;
  if (!dsa_ || !IsUsablePublicKey(ViewOf(dsa_.get()))) return Verdict::kBad;

  const SecretBytes der = EncodeDer(*integers);
  const EvpKeyPtr key = WrapKey(dsa_.get());
  const DigestContextPtr context = StartHash(libcrypto.EVP_dss(), {data});
  if (der.empty() || !key || !context) return Verdict::kBad;
  return VerdictOf(libcrypto.EVP_VerifyFinal(context.get(), der.data(),
                                             static_cast<unsigned>(der.size()), key.get()));
}

SecretBytes cryptoDSS::Sign(Bytes data) {
  if (!dsa_) return {};
  // The library takes a wider subgroup too, but its r and s would not fit.
  const DsaView key = ViewOf(dsa_.get());
  if (!key.x || ByteCount(key.q) > kIntegerLength) return {};

  const SecretBytes der =
      LibrarySign(WrapKey(dsa_.get()), libcrypto.EVP_dss(), data, libcrypto.DSA_size(dsa_.get()));
  if (der.empty()) return {};
  const uint8_t* cursor = der.data();
  const DsaSignaturePtr signature(
      libcrypto.d2i_DSA_SIG(nullptr, &cursor, static_cast<long>(der.size())));
  if (!signature) return {};

  const auto [r, s] = ViewOf(signature.get());
  SecretBytes value(kSignatureLength);
  // Each half has a fixed width, so a shorter number must sit at its right end: a 19-byte r starts
  // at the second byte.
  if (!WriteRightAligned(MutableBytes(value).first(kIntegerLength), r) ||
      !WriteRightAligned(MutableBytes(value).last(kIntegerLength), s)) {
    return {};
  }
  return MakeSignatureBlob(kDssKeyType, value);
}

}  // namespace kestorin
