/*
 * Checks the public key algorithms behind cryptoKEX with keys and signatures made by OpenSSL. Rsa,
 * Dsa and Ecdsa each generate a key and write it as a public and a private blob, which HostKey and
 * UserKey load, giving null when a blob is refused. ExpectSoundAlgorithm runs what the algorithms
 * have in common, and the tests around it add the edge cases of each, mainly odd encodings and
 * hostile numbers.
 */
#include "Component/crypto/crypto_kex.h"
#include "tests/unit/crypto/support.h"

namespace kestorin {
namespace {

const Data kMessage = Noise(100);

BignumPtr Number(const EvpKeyPtr& key, const char* name) {
  // Must start as null: the library then allocates the number, and the caller owns it.
  BIGNUM* number = nullptr;
  EXPECT_EQ(EVP_PKEY_get_bn_param(key.get(), name, &number), 1) << name;
  return BignumPtr(number);
}

// Keeps leading zeros, which the fixed-width signature forms need: 1 at length 20 gives 19 zeros
// and a 1.
Data Padded(const BIGNUM* number, int length) {
  Data bytes(length);
  BN_bn2binpad(number, bytes.data(), length);
  return bytes;
}

Data ReferenceSign(const EvpKeyPtr& key, const EVP_MD* digest, const Data& message = kMessage) {
  const DigestContextPtr context(EVP_MD_CTX_new());
  // The size is only an upper bound. A DER signature may come out shorter, so the buffer is cut to
  // the length that the signing call reports.
  size_t length = EVP_PKEY_get_size(key.get());
  Data signature(length);
  EVP_DigestSignInit(context.get(), nullptr, digest, nullptr, key.get());
  EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size());
  signature.resize(length);
  return signature;
}

// DSA and ECDSA signatures share one DER form.
EcdsaSignaturePtr DecodePair(const Data& der) {
  // The decoder moves the pointer it is given, so it gets a copy.
  const uint8_t* cursor = der.data();
  return EcdsaSignaturePtr(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size())));
}

std::unique_ptr<cryptoKEX> HostKey(std::string_view name, const Data& blob) {
  auto key = CreatePublicKey(name);
  return key->SetPublicKeyBlob(blob) ? std::move(key) : nullptr;
}

// A private blob has no algorithm name in front, unlike a public one, so the name passed here
// alone decides how the fields are read.
std::unique_ptr<cryptoKEX> UserKey(std::string_view name, const Data& blob) {
  auto key = CreatePublicKey(name);
  Buffer fields(blob);
  return key->SetPrivateKeyBlob(fields) ? std::move(key) : nullptr;
}

// Members are initialized in the order of their declaration, so the key must come first and the
// blobs last. The same holds for Dsa and Ecdsa.
struct Rsa {
  EvpKeyPtr key{EVP_RSA_gen(1024)};
  BignumPtr n = Number(key, "n"), e = Number(key, "e"), d = Number(key, "d"),
            p = Number(key, "rsa-factor1"), q = Number(key, "rsa-factor2"),
            dmp1 = Number(key, "rsa-exponent1"), dmq1 = Number(key, "rsa-exponent2"),
            iqmp = Number(key, "rsa-coefficient1");
  // The public blob has e before n, the private one n before e.
  Data publicBlob = Wire("ssh-rsa", e, n);
  Data privateBlob = Wire(n, e, d, p, q, dmp1, dmq1, iqmp);
};

EvpKeyPtr GenerateDsaKey() {
  using Context = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
  const Context group(EVP_PKEY_CTX_new_id(EVP_PKEY_DSA, nullptr), EVP_PKEY_CTX_free);
  EVP_PKEY *parameters = nullptr, *key = nullptr;
  EVP_PKEY_paramgen_init(group.get());
  EVP_PKEY_CTX_set_dsa_paramgen_bits(group.get(), 1024);
  // A q of 160 bits keeps r and s within 20 bytes each.
  EVP_PKEY_CTX_set_dsa_paramgen_q_bits(group.get(), 160);
  EVP_PKEY_paramgen(group.get(), &parameters);
  // The temporary gives up its reference at the end of the statement; the context holds its own.
  const Context pair(EVP_PKEY_CTX_new(EvpKeyPtr(parameters).get(), nullptr), EVP_PKEY_CTX_free);
  EVP_PKEY_keygen_init(pair.get());
  EVP_PKEY_keygen(pair.get(), &key);
  return EvpKeyPtr(key);
}

struct Dsa {
  EvpKeyPtr key = GenerateDsaKey();
  BignumPtr p = Number(key, "p"), q = Number(key, "q"), g = Number(key, "g"),
            y = Number(key, "pub"), x = Number(key, "priv");
  Data publicBlob = Wire("ssh-dss", p, q, g, y);
  Data privateBlob = Wire(p, q, g, y, x);
};

// Only bits is given and the rest follows from it: "256" leads to nistp256, ecdsa-sha2-nistp256
// and the curve P-256.
struct Ecdsa {
  std::string bits;
  std::string identifier = "nistp" + bits;
  std::string name = "ecdsa-sha2-" + identifier;
  EvpKeyPtr key{EVP_EC_gen(("P-" + bits).c_str())};
  Data point = EcPublicPoint(key.get());
  Data publicBlob = Wire(name, identifier, point);
  Data privateBlob = Wire(identifier, Number(key, "priv"), point);
};

// What holds for every algorithm. `signature` is the library's, of kMessage.
void ExpectSoundAlgorithm(std::string_view name, const Data& publicBlob, const Data& privateBlob,
                          const Data& signature) {
  SCOPED_TRACE(name);
  const auto host = HostKey(name, publicBlob), user = UserKey(name, privateBlob);
  ASSERT_TRUE(host && user);
  EXPECT_EQ(user->GetName(), name);
  EXPECT_EQ(ToData(user->GetPublicKeyBlob()), publicBlob);
  EXPECT_TRUE(user->IsSameKey(*host));

  const Data blob = Wire(name, signature);
  Data damaged = blob;
  // Changes the value but not the form, so the verdict must be bad and not malformed.
  damaged.back() ^= 1;
  EXPECT_EQ(host->Verify(blob, kMessage), Verdict::kGood);
  EXPECT_EQ(host->Verify(user->Sign(kMessage), kMessage), Verdict::kGood);
  EXPECT_EQ(host->Verify(blob, Noise(99)), Verdict::kBad);
  EXPECT_EQ(host->Verify(damaged, kMessage), Verdict::kBad);
  EXPECT_EQ(host->Verify(blob + Data{0}, kMessage), Verdict::kMalformed);
  EXPECT_EQ(host->Verify(Wire("other", signature), kMessage), Verdict::kMalformed);
  // A key loaded from a public blob has nothing to sign with and returns an empty signature.
  EXPECT_TRUE(host->Sign(kMessage).empty());

  const auto empty = CreatePublicKey(name);
  EXPECT_FALSE(empty->SetPublicKeyBlob(Wire("other") + publicBlob));
  // Without a key an object is not even the same as itself, so two empty ones can never pass as a
  // match.
  EXPECT_FALSE(empty->IsSameKey(*empty));
  EXPECT_EQ(empty->Verify(blob, kMessage), Verdict::kBad);
  EXPECT_TRUE(empty->Sign(kMessage).empty());

  for (size_t size = 0; size < blob.size(); ++size) {
    EXPECT_EQ(host->Verify(Bytes(blob).first(size), kMessage), Verdict::kMalformed);
  }
  for (size_t size = 0; size < publicBlob.size(); size += 3) {
    const auto cut = HostKey(name, ToData(Bytes(publicBlob).first(size)));
    // A shortened public blob may still load, but then nothing may verify under it. A shortened
    // private blob, below, must be refused at once.
    EXPECT_TRUE(!cut || cut->Verify(blob, kMessage) == Verdict::kBad);
  }
  for (size_t size = 0; size < privateBlob.size(); size += 3) {
    EXPECT_EQ(UserKey(name, ToData(Bytes(privateBlob).first(size))), nullptr);
  }
}

TEST(Rsa, SignsAndVerifiesAsTheLibraryDoes) {
  const Rsa rsa;
  // Zeros for the two exponents mean that they have to be worked out from d, p and q. This kind of
  // RSA signature has no random part, so the result can be compared byte for byte.
  const Data withoutCrtExponents = Wire(rsa.n, rsa.e, rsa.d, rsa.p, rsa.q, 0, 0, rsa.iqmp);
  for (const auto& [name, digest] : {std::pair{"ssh-rsa", EVP_sha1()},
                                     {"rsa-sha2-256", EVP_sha256()},
                                     {"rsa-sha2-512", EVP_sha512()}}) {
    const Data signature = ReferenceSign(rsa.key, digest);
    ExpectSoundAlgorithm(name, rsa.publicBlob, rsa.privateBlob, signature);
    for (const Data& blob : {rsa.privateBlob, withoutCrtExponents}) {
      EXPECT_EQ(ToData(UserKey(name, blob)->Sign(kMessage)), Wire(name, signature));
    }
  }
  const auto key = HostKey("ssh-rsa", rsa.publicBlob);
  // The algorithm name chooses only the hash; the key is the same. The next line shows that
  // another exponent alone makes it a different key.
  EXPECT_TRUE(key->IsSameKey(*HostKey("rsa-sha2-512", rsa.publicBlob)));
  EXPECT_FALSE(key->IsSameKey(*HostKey("ssh-rsa", Wire("ssh-rsa", 3, rsa.n))));
}

TEST(Rsa, TakesTheSignatureAsANumberBelowTheModulus) {
  const Rsa rsa;
  // The 1 only lets the loop start. It ends at a signature whose first byte is zero, which about
  // one message in 256 gives.
  Data message, signature = {1};
  for (size_t seed = 0; signature[0] != 0; ++seed) {
    message = Noise(8, seed);
    signature = ReferenceSign(rsa.key, EVP_sha1(), message);
  }
  const auto key = UserKey("ssh-rsa", rsa.privateBlob);
  EXPECT_EQ(ToData(key->Sign(message)), Wire("ssh-rsa", signature));
  // Sign keeps the leading zero, but Verify must also take the signature without it.
  EXPECT_EQ(key->Verify(Wire("ssh-rsa", ToData(Bytes(signature).subspan(1))), message),
            Verdict::kGood);

  // Adding n leaves the remainder unchanged, so this would pass if Verify only reduced the number
  // instead of first comparing it with n.
  const BignumPtr wrapped = BignumFromBytes(signature);
  BN_add(wrapped.get(), wrapped.get(), rsa.n.get());
  EXPECT_EQ(key->Verify(Wire("ssh-rsa", wrapped), message), Verdict::kBad);
}

TEST(Rsa, HostileKeysVerifyAndSignNothing) {
  const Rsa rsa;
  // The padded hash itself, which is its own signature under an exponent of 1.
  const BignumPtr padded = BignumFromBytes(ReferenceSign(rsa.key, EVP_sha1()));
  // Raising a signature to e undoes the signing and leaves the padded hash.
  BN_mod_exp(padded.get(), padded.get(), rsa.e.get(), rsa.n.get(),
             BignumContextPtr(BN_CTX_new()).get());
  const BignumPtr huge = BignumFromBytes(Data(100'000, 0xFF));
  // Each pair is e and n. These keys have to load, as the result of HostKey is used unchecked, and
  // it is Verify that must answer kBad.
  for (const Data& numbers :
       {Wire(1, rsa.n), Wire(0, rsa.n), Wire(huge, rsa.n), Wire(3, 0), Wire(3, 77),
        Wire(3, PowerOfTwo(1024)), Wire(3, huge), Wire(PowerOfTwo(799'000, 1), huge)}) {
    EXPECT_EQ(
        HostKey("ssh-rsa", Wire("ssh-rsa") + numbers)->Verify(Wire("ssh-rsa", padded), kMessage),
        Verdict::kBad);
  }
  // The order is d, p, q, the two exponents and the coefficient. Unlike the public keys above,
  // these must fail on loading.
  for (const Data& numbers : {Wire(0, rsa.p, rsa.q, 0, 0, rsa.iqmp), Wire(rsa.d, 1, 1, 0, 0, 1),
                              Wire(rsa.d, 0, 0, 0, 0, 0), Wire(rsa.d, rsa.p, rsa.q, huge, 0, 1)}) {
    EXPECT_EQ(UserKey("ssh-rsa", Wire(rsa.n, rsa.e) + numbers), nullptr);
  }
}

// By the bits of an RSA modulus or of a DSA p, whatever zeros its mpint has in front.
TEST(HostKey, OneUnder1024BitsIsWeak) {
  const BignumPtr bits1023 = PowerOfTwo(1022, 1), bits1024 = PowerOfTwo(1023, 1);
  // With three zeros in front the 1023-bit number takes 131 bytes, more than the 128 of a 1024-bit
  // one, so a count of bytes would judge it wrongly.
  for (const auto& [number, weak] : {std::pair{Wire(bits1024), false},
                                     {Wire(Data(2) + Padded(bits1024.get(), 128)), false},
                                     {Wire(bits1023), true},
                                     {Wire(Data(3) + Padded(bits1023.get(), 128)), true},
                                     {Wire(PowerOfTwo(511, 1)), true},
                                     {Wire(0), true}}) {
    EXPECT_EQ(HostKey("rsa-sha2-256", Wire("ssh-rsa", 3) + number)->IsWeakHostKey(), weak);
    EXPECT_EQ(HostKey("ssh-dss", Wire("ssh-dss") + number + Wire(3, 3, 3))->IsWeakHostKey(), weak);
  }
  // An object without a key counts as weak.
  EXPECT_TRUE(CreatePublicKey("ssh-rsa")->IsWeakHostKey());
  EXPECT_TRUE(CreatePublicKey("ssh-dss")->IsWeakHostKey());
  EXPECT_FALSE(HostKey("ecdsa-sha2-nistp256", Ecdsa{"256"}.publicBlob)->IsWeakHostKey());
}

TEST(Dss, SignsAndVerifiesInBothSignatureForms) {
  const Dsa dsa;
  // One whose s is a byte short.
  Data der;
  do {
    der = ReferenceSign(dsa.key, EVP_sha1());
  } while (der[5 + der[3]] != 19);
  const EcdsaSignaturePtr pair = DecodePair(der);
  const Data plain =
      Padded(ECDSA_SIG_get0_r(pair.get()), 20) + Padded(ECDSA_SIG_get0_s(pair.get()), 20);
  ExpectSoundAlgorithm("ssh-dss", dsa.publicBlob, dsa.privateBlob, plain);

  const auto key = HostKey("ssh-dss", dsa.publicBlob);
  EXPECT_EQ(key->Verify(Wire("x509v3-sign-dss", der), kMessage), Verdict::kGood);
  EXPECT_EQ(key->Verify(Wire("x509v3-sign-dss", plain), kMessage), Verdict::kGood);
  // Under the name ssh-dss only the plain form of exactly 40 bytes is well formed, so DER is
  // refused there.
  for (const Data& value : {der, Noise(39), Noise(41)}) {
    EXPECT_EQ(key->Verify(Wire("ssh-dss", value), kMessage), Verdict::kMalformed);
  }
  // Built by hand with a zero in front of r, whether r needs it or not: 2 + 21 bytes for r and 2 +
  // 19 for s make the 44 in the header.
  const Data signByteInR = Data{0x30, 44, 2, 21, 0} + ToData(Bytes(plain).first(20)) + Data{2, 19} +
                           ToData(Bytes(plain).last(19));
  EXPECT_EQ(key->Verify(Wire("x509v3-sign-dss", signByteInR), kMessage), Verdict::kGood);
  // The places of the tags and lengths: the sequence at 0 and 1, r at 2 and 3, s at 25 and 26.
  for (const size_t header : {0, 1, 2, 3, 25, 26}) {
    Data broken = signByteInR;
    broken[header] = 0x7F;
    EXPECT_EQ(key->Verify(Wire("x509v3-sign-dss", broken), kMessage), Verdict::kMalformed);
  }
}

TEST(Dss, HostileKeysVerifyAndSignNothing) {
  const Dsa dsa;
  // r = s = 1 signs everything when g = y = 1.
  const Data forgery = Wire("ssh-dss", Data(19) + Data{1} + Data(19) + Data{1});
  const BignumPtr huge = BignumFromBytes(Data(100'000, 0xFF)), last = MinusOne(dsa.p.get());
  for (const Data& numbers :
       {Wire(dsa.p, dsa.q, 1, 1), Wire(dsa.p, dsa.q, 0, dsa.y), Wire(dsa.p, dsa.q, last, last),
        Wire(0, dsa.q, dsa.g, dsa.y), Wire(last, dsa.q, dsa.g, dsa.y), Wire(dsa.p, 0, dsa.g, dsa.y),
        Wire(huge, dsa.q, dsa.g, dsa.y), Wire(dsa.p, huge, dsa.g, dsa.y)}) {
    EXPECT_EQ(HostKey("ssh-dss", Wire("ssh-dss") + numbers)->Verify(forgery, kMessage),
              Verdict::kBad);
    // With x behind them the same numbers form a private blob, which must be refused on loading,
    // while the public key loads and then verifies nothing.
    EXPECT_EQ(UserKey("ssh-dss", numbers + Wire(dsa.x)), nullptr);
  }
}

TEST(Ecdsa, SignsAndVerifiesOnEachCurve) {
  for (const auto& [bits, digest] :
       {std::pair{"256", EVP_sha256()}, {"384", EVP_sha384()}, {"521", EVP_sha512()}}) {
    const Ecdsa ecdsa{bits};
    const EcdsaSignaturePtr pair = DecodePair(ReferenceSign(ecdsa.key, digest));
    // SSH sends r and s as two integers in a row, so the library's DER pair is taken apart and
    // written anew.
    ExpectSoundAlgorithm(ecdsa.name, ecdsa.publicBlob, ecdsa.privateBlob,
                         Wire(ECDSA_SIG_get0_r(pair.get()), ECDSA_SIG_get0_s(pair.get())));
  }
}

TEST(Ecdsa, JudgesAKeyByItsPointAlone) {
  const Ecdsa ecdsa{"256"};
  // The blob names the wrong curve, yet the key loads and equals the proper one, because that
  // field does not count.
  const auto key = HostKey(ecdsa.name, Wire(ecdsa.name, "nistp384", ecdsa.point));
  EXPECT_TRUE(key->IsSameKey(*HostKey(ecdsa.name, ecdsa.publicBlob)));
  EXPECT_FALSE(key->IsSameKey(*HostKey(ecdsa.name, Ecdsa{"256"}.publicBlob)));
  // No integers at all, zeros and a far too large r are all bad rather than malformed.
  for (const Data& integers : {Data(), Wire(0, 0), Wire(PowerOfTwo(100'000), 1)}) {
    EXPECT_EQ(key->Verify(Wire(ecdsa.name, integers), kMessage), Verdict::kBad);
  }

  Data offCurve = ecdsa.point;
  // The changed y no longer fits its x, so the point is not on the curve.
  offCurve.back() ^= 1;
  EXPECT_FALSE(key->SetPublicKeyBlob(Wire(ecdsa.name, ecdsa.identifier, offCurve)));
  // The object held a good key before, and the refused blob must leave it with none.
  EXPECT_TRUE(key->GetPublicKeyBlob().empty());
  // A private blob fails for a wrong point as well as, on the next line, for a private number of
  // zero.
  EXPECT_EQ(UserKey(ecdsa.name, Wire(ecdsa.identifier, 5, offCurve)), nullptr);
  EXPECT_EQ(UserKey(ecdsa.name, Wire(ecdsa.identifier, 0, ecdsa.point)), nullptr);
}

}  // namespace
}  // namespace kestorin
