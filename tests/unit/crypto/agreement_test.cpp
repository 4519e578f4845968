/*
 * Plays the server's side of key agreement and compares both ends. A server key is made with
 * libcrypto or by modular exponentiation, its public value goes to Agree as an encoded reply, and
 * the hash input and secret must match what the server computes. A method is driven in a fixed
 * order: ReadGroup for group exchange, then GenerateKey, PutPublicValue and Agree. Other tests
 * send malformed or out-of-range values, make library calls fail, and check the X25519 function,
 * the group size estimate and random numbers on their own.
 */
#include <kestorin/sftp.h>

#include <algorithm>

#include "Component/crypto/crypto_agreement.h"
#include "Component/crypto/crypto_dh.h"
#include "Component/crypto/curve25519.h"
#include "tests/unit/crypto/support.h"

namespace kestorin {
namespace {

constexpr std::string_view kGroupExchange = "diffie-hellman-group-exchange-sha256";
constexpr std::string_view kGroup14 = "diffie-hellman-group14-sha256";

struct Outcome {
  uint32_t code;
  Data hashInput, secret;
};

Outcome Agree(KeyAgreement& method, const Data& reply) {
  // The message is built anew for each call, so a test can give the same reply twice. The two
  // outputs start empty and show just what this call wrote.
  Buffer message(reply), hashInput, secret;
  const uint32_t code = method.Agree(message, hashInput, secret);
  return {code, ToData(hashInput.View()), ToData(secret.View())};
}

uint32_t CodeFor(std::string_view name, const Data& reply) {
  const auto method = CreateKeyAgreement(name);
  EXPECT_TRUE(method->GenerateKey(128));
  const Outcome outcome = Agree(*method, reply);
  // Holds for every reply tried through here: a refusal leaves no secret behind, and a success
  // gives one.
  EXPECT_EQ(outcome.secret.empty(), outcome.code != 0);
  return outcome.code;
}

// The content of the string or mpint that the client sends.
Data PublicValue(KeyAgreement& method, uint32_t need = 128) {
  Buffer message;
  // The key has to exist before its public value can be written. A string and an mpint both are a
  // length and that many bytes, so GetString reads either; the zero byte that may lead an mpint
  // does not change the number.
  EXPECT_TRUE(method.GenerateKey(need) && method.PutPublicValue(message));
  return ToData(message.GetString().value_or(Bytes()));
}

bool ReadGroup(KeyAgreement& method, const Data& group) {
  Buffer message(group);
  return method.ReadGroup(message);
}

BignumPtr ModExp(const BignumPtr& base, const BignumPtr& exponent, const BignumPtr& modulus) {
  BignumPtr power = NewBignum();
  BN_mod_exp(power.get(), base.get(), exponent.get(), modulus.get(),
             BignumContextPtr(BN_CTX_new()).get());
  return power;
}

Data X25519(const Data& scalar, const Data& u) {
  Curve25519Value k, point, result;
  // Neither copy checks a length, so the inputs must not be longer than a Curve25519Value.
  std::ranges::copy(scalar, k.begin());
  std::ranges::copy(u, point.begin());
  Curve25519ScalarMult(result, k, point);
  return ToData(result);
}

EvpKeyPtr X25519PublicKey(const Data& u) {
  return EvpKeyPtr(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, u.data(), u.size()));
}

// RFC 7748 section 5.2. The second u-coordinate has bit 255 set.
TEST(X25519, GivesThePublishedAnswers) {
  EXPECT_EQ(X25519(FromHex("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4"),
                   FromHex("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c")),
            FromHex("c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"));
  EXPECT_EQ(X25519(FromHex("4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d"),
                   FromHex("e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493")),
            FromHex("95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"));

  Data k = ToData(kCurve25519BasePoint), u = k;
  // Each round makes the result the next scalar and the old scalar the next coordinate. The
  // product is computed from both old values before exchange replaces k.
  for (int i = 0; i < 1000; ++i) u = std::exchange(k, X25519(k, u));
  EXPECT_EQ(k, FromHex("684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51"));

  // Section 6.1: both sides of one exchange.
  const Data alice = FromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const Data bob = FromHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  const Data alicePublic = X25519(alice, ToData(kCurve25519BasePoint));
  const Data bobPublic = X25519(bob, ToData(kCurve25519BasePoint));
  EXPECT_EQ(alicePublic,
            FromHex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
  EXPECT_EQ(bobPublic, FromHex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));
  const Data shared = FromHex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
  EXPECT_EQ(X25519(alice, bobPublic), shared);
  EXPECT_EQ(X25519(bob, alicePublic), shared);
}

TEST(X25519, MatchesTheLibraryOnCoordinatesAroundThePrime) {
  for (const uint8_t low : {0xE0, 0xEB, 0xEF, 0xF6, 0xFF}) {
    // Little-endian, with bit 255 ignored, this is 2^255 - 256 + low. The prime ends in 0xED, so
    // 0xEB is p - 2, while 0xEF, 0xF6 and 0xFF are p + 2, p + 9 and p + 18 and must be reduced to
    // 2, 9 and 18. The bytes 0xEC to 0xEE are left out: they stand for -1, 0 and 1, whose product
    // is all zero.
    const Data u = Data{low} + Data(31, 0xFF), scalar = Noise(32, low);
    const EvpKeyPtr own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, scalar.data(), 32));
    EXPECT_EQ(X25519(scalar, u), Derive(own.get(), X25519PublicKey(u).get()));
  }
}

TEST(Curve25519Exchange, AgreesWithTheLibrary) {
  for (const char* name : {"curve25519-sha256", "curve25519-sha256@libssh.org"}) {
    const auto method = CreateKeyAgreement(name);
    const EvpKeyPtr server(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"));
    const Data ours = PublicValue(*method), theirs = EcPublicPoint(server.get());
    const Outcome outcome = Agree(*method, Wire(theirs));
    EXPECT_EQ(outcome.hashInput, Wire(ours, theirs));
    // The secret is compared as a number, not as a fixed 32 bytes, so leading zero bytes of the
    // derived value do not count.
    EXPECT_EQ(outcome.secret,
              Wire(BignumFromBytes(Derive(server.get(), X25519PublicKey(ours).get()))));
  }
}

TEST(Curve25519Exchange, RefusesAWrongLengthAndPointsOfSmallOrder) {
  const Data orderEight =
      FromHex("e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800");
  // The prime 2^255 - 19 in little-endian order. It has the right length but is 0 after reduction.
  const Data prime = Data{0xED} + Data(30, 0xFF) + Data{0x7F};
  // In order: no length field at all, one byte too few, one too many, the coordinates 0 and 1, a
  // point of order eight, and the prime.
  for (const Data& reply : {Data(), Wire(Noise(31)), Wire(Noise(33)), Wire(Data(32)),
                            Wire(Data{1} + Data(31)), Wire(orderEight), Wire(prime)}) {
    EXPECT_EQ(CodeFor("curve25519-sha256", reply), SFTP_ERR_BAD_DH_VALUE);
  }
}

TEST(Ecdh, AgreesWithTheLibraryOnce) {
  for (const auto& [name, curve, digest] :
       {std::tuple{"ecdh-sha2-nistp256", "P-256", Digest::kSha256},
        {"ecdh-sha2-nistp384", "P-384", Digest::kSha384},
        {"ecdh-sha2-nistp521", "P-521", Digest::kSha512}}) {
    SCOPED_TRACE(name);
    const auto method = CreateKeyAgreement(name);
    // The client key is generated only to carry the curve's parameters. Its public point is
    // replaced by the one from the method, so that Derive can work out the server's side.
    const EvpKeyPtr server(EVP_EC_gen(curve)), client(EVP_EC_gen(curve));
    const Data ours = PublicValue(*method), theirs = EcPublicPoint(server.get());
    ASSERT_EQ(EVP_PKEY_set1_encoded_public_key(client.get(), ours.data(), ours.size()), 1);

    const Outcome outcome = Agree(*method, Wire(theirs));
    EXPECT_EQ(method->ExchangeDigest(), digest);
    EXPECT_EQ(outcome.hashInput, Wire(ours, theirs));
    EXPECT_EQ(outcome.secret, Wire(BignumFromBytes(Derive(server.get(), client.get()))));
    // A key serves for one agreement: the reply that was just accepted is now refused.
    EXPECT_EQ(Agree(*method, Wire(theirs)).code, SFTP_ERR_BAD_DH_VALUE);
  }
}

TEST(Ecdh, RefusesBadPoints) {
  const Data good = EcPublicPoint(EvpKeyPtr(EVP_EC_gen("P-256")).get());
  Data offCurve = good;
  // For one X at most two values of Y fit, so changing the last bit of Y takes the point off the
  // curve.
  offCurve.back() ^= 1;
  // An uncompressed P-256 point is the byte 4, 32 bytes of X and 32 of Y. Here X stays and the
  // leading 2 marks the compressed form, which is refused although it names a point.
  const Data compressed = Data{2} + Data(good.begin() + 1, good.begin() + 33);
  // Refused for its X of zero, even though it satisfies the curve's equation.
  const Data onCurveWithZeroX =
      Data{4} + Data(32) +
      FromHex("66485c780e2f83d72433bd5d84a06bb6541c2af31dae871728bf856a174f93f4");
  const Data otherCurve = EcPublicPoint(EvpKeyPtr(EVP_EC_gen("P-384")).get());
  for (const Data& point : {Data(), Data{0}, offCurve, compressed, onCurveWithZeroX, otherCurve}) {
    EXPECT_EQ(CodeFor("ecdh-sha2-nistp256", Wire(point)), SFTP_ERR_BAD_DH_VALUE);
  }
}

// The largest needs make the exponent as long as the modulus.
TEST(DiffieHellman, AgreesWithAServerInThePublishedGroups) {
  const struct {
    std::string_view name;
    BIGNUM* (*prime)(BIGNUM*);
    uint32_t need;
    Digest digest;
  } cases[] = {
      {"diffie-hellman-group1-sha1", BN_get_rfc2409_prime_1024, 512, Digest::kSha1},
      {"diffie-hellman-group14-sha1", BN_get_rfc3526_prime_2048, 160, Digest::kSha1},
      {kGroup14, BN_get_rfc3526_prime_2048, 512, Digest::kSha256},
      {"diffie-hellman-group16-sha512", BN_get_rfc3526_prime_4096, 256, Digest::kSha512},
      {"diffie-hellman-group18-sha512", BN_get_rfc3526_prime_8192, 128, Digest::kSha512},
      {"diffie-hellman-group-exchange-sha1", BN_get_rfc3526_prime_1536, 320, Digest::kSha1},
      {kGroupExchange, BN_get_rfc3526_prime_2048, 1024, Digest::kSha256},
  };
  for (const auto& [name, prime, need, digest] : cases) {
    SCOPED_TRACE(name);
    const auto method = CreateKeyAgreement(name);
    const BignumPtr p(prime(nullptr)), g = PowerOfTwo(1), y = BignumFromBytes(Noise(32));
    const bool exchanged = name.find("exchange") != name.npos;
    EXPECT_EQ(method->IsGroupExchange(), exchanged);
    EXPECT_EQ(method->ExchangeDigest(), digest);
    // Only a group exchange takes a group, and it needs one before GenerateKey. The fixed groups
    // must refuse the same message and go on with their own prime.
    EXPECT_EQ(ReadGroup(*method, Wire(p, g)), exchanged);
    // A need above half the length of the modulus is refused: 1025 for 2048 bits. The key
    // generated next shows that the refusal does not spoil the method.
    EXPECT_FALSE(method->GenerateKey(BitCount(p.get()) / 2 + 1));

    const BignumPtr e = BignumFromBytes(PublicValue(*method, need)), f = ModExp(g, y, p);
    const Outcome outcome = Agree(*method, Wire(f));
    // In a group exchange the prime and generator come before the two public values.
    EXPECT_EQ(outcome.hashInput, exchanged ? Wire(p, g, e, f) : Wire(e, f));
    // The server raises the client's value to its own exponent, which must equal what the client
    // made of f.
    EXPECT_EQ(outcome.secret, Wire(ModExp(e, y, p)));
  }
}

TEST(DiffieHellman, RefusesWeakServerValues) {
  const BignumPtr p(BN_get_rfc3526_prime_2048(nullptr));
  // 0, 1, p - 1 and p lie outside the accepted range, and 2^100000 + 1 is far longer than the
  // modulus. 2 and 2^700 are inside it but have a single bit set, which is refused as well.
  for (const Data& reply : {Data(), Wire(0), Wire(1), Wire(2), Wire(PowerOfTwo(700)),
                            Wire(MinusOne(p.get())), Wire(p), Wire(PowerOfTwo(100'000, 1))}) {
    EXPECT_EQ(CodeFor(kGroup14, reply), SFTP_ERR_BAD_DH_VALUE);
  }
  // The nearest values that pass: 3 has two bits set, and p - 2 is the upper end.
  EXPECT_EQ(CodeFor(kGroup14, Wire(3)), 0u);
  EXPECT_EQ(CodeFor(kGroup14, Wire(MinusOne(MinusOne(p.get()).get()))), 0u);
}

TEST(GroupExchange, TakesOneSoundGroupOfASizeItAskedFor) {
  // The smallest odd number of 1024 bits. These cases do not need a prime: it is a multiple of 3.
  const BignumPtr p = PowerOfTwo(1023, 1);
  // After the empty message and the missing generator come unfit moduli: zero, 1023 bits, 8193
  // bits and an even one. The last four have a good modulus with the generators 0, 1, p - 1 and p.
  for (const Data& group : {Data(), Wire(p), Wire(0, 2), Wire(PowerOfTwo(1022, 1), 2),
                            Wire(PowerOfTwo(8192, 1), 2), Wire(PowerOfTwo(1023, 2), 3), Wire(p, 0),
                            Wire(p, 1), Wire(p, PowerOfTwo(1023)), Wire(p, p)}) {
    EXPECT_FALSE(ReadGroup(*CreateKeyAgreement(kGroupExchange), group));
  }
  // Both ends of the size range, 1024 and 8192 bits. Without a group there is neither a key nor an
  // agreement, and once one is taken a second is refused, even the same.
  for (const Data& group : {Wire(p, 2), Wire(PowerOfTwo(8191, 1), 5)}) {
    const auto method = CreateKeyAgreement(kGroupExchange);
    EXPECT_FALSE(method->GenerateKey(128));
    EXPECT_EQ(Agree(*method, Wire(3)).code, SFTP_ERR_BAD_DH_VALUE);
    EXPECT_TRUE(ReadGroup(*method, group));
    EXPECT_FALSE(ReadGroup(*method, group));
  }
}

// Modulo 2^1024 - 1 every power of 2 is a single bit.
TEST(GroupExchange, GivesUpOnAGroupWithoutAValidPublicValue) {
  const auto method = CreateKeyAgreement(kGroupExchange);
  ASSERT_TRUE(ReadGroup(*method, Wire(MinusOne(PowerOfTwo(1024).get()), 2)));
  // With generator 2 each exponent x gives 2^(x mod 1024), a single bit and so no valid public
  // value. Trying again cannot help, so GenerateKey has to end with false.
  EXPECT_FALSE(method->GenerateKey(128));
}

TEST(GroupExchange, EstimatesTheGroupSize) {
  // The pairs sit on both sides of each step: the size changes at 64, 128 and 192 bits.
  for (const auto& [bits, size] :
       {std::pair{63u, 512u}, {64, 1024}, {127, 1024}, {128, 2048}, {191, 2048}, {192, 4096}}) {
    EXPECT_EQ(EstimateGroupSize(bits), size);
  }
}

TEST(KeyAgreement, HasNoKeyWhenGeneratingItFails) {
  const auto expectNoKey = [](std::string_view name, auto entry) {
    SCOPED_TRACE(name);
    const auto method = CreateKeyAgreement(name);
    // The method's own public value serves as a well-formed reply, so the refusal below is due to
    // the missing key. It also means that a key existed before, and the failed second GenerateKey
    // must not leave that one usable.
    const Data reply = Wire(PublicValue(*method));
    const FailingCall failing(entry);
    Buffer message;
    EXPECT_FALSE(method->GenerateKey(128));
    EXPECT_FALSE(method->PutPublicValue(message));
    EXPECT_EQ(Agree(*method, reply).code, SFTP_ERR_BAD_DH_VALUE);
  };
  expectNoKey(kGroup14, &BindingTable::RAND_bytes);
  expectNoKey(kGroup14, &BindingTable::DH_generate_key);
  expectNoKey("curve25519-sha256", &BindingTable::RAND_bytes);
  expectNoKey("ecdh-sha2-nistp256", &BindingTable::EC_KEY_generate_key);
}

TEST(RandomBignum, HasExactlyTheBitsAskedFor) {
  for (int bits = 2; bits < 70; ++bits) {
    EXPECT_EQ(BitCount(RandomBignum(bits, TopBits::kOne, false).get()), bits);
    // Two top bits and an odd number: with 5 bits the result is 11xx1 in binary, from 25 to 31.
    // With 2 bits only 3 is left.
    const BignumPtr number = RandomBignum(bits, TopBits::kTwo, true);
    EXPECT_EQ(BitCount(number.get()), bits);
    EXPECT_TRUE(BN_is_bit_set(number.get(), bits - 2) && BN_is_odd(number.get()));
  }
  // No bits give the number zero, while two top bits do not fit into one bit and give null.
  EXPECT_TRUE(IsZero(RandomBignum(0, TopBits::kOne, false).get()));
  EXPECT_EQ(RandomBignum(1, TopBits::kTwo, false), nullptr);
}

}  // namespace
}  // namespace kestorin
