#include "Component/openssl/accessors.h"

#include <gmock/gmock.h>

#include <string>

#include "Component/openssl/library.h"
#include "tests/fips/layout_1_0_2.h"
#include "tests/fips/stand_in.h"

namespace kestorin::test {
namespace {

using testing::ElementsAre;

BignumPtr Number(const std::string& hex) {
  BIGNUM* number = nullptr;
  // BN_hex2bn allocates the number because the pointer is null, and the BignumPtr then owns it. A
  // leading minus sign makes it negative.
  libcrypto.BN_hex2bn(&number, hex.c_str());
  return BignumPtr(number);
}

// The values of one-byte numbers; -1 for null.
std::vector<int> Values(std::initializer_list<const BIGNUM*> numbers) {
  std::vector<int> values;
  for (const BIGNUM* number : numbers) {
    uint8_t byte = 0;
    // BN_bn2bin writes as many bytes as the number has and knows no limit, so only values below
    // 256 may be passed. Zero has no bytes and would come out as -1.
    values.push_back(number && libcrypto.BN_bn2bin(number, &byte) == 1 ? byte : -1);
  }
  return values;
}

// The order is n, e, d, p, q, dmp1, dmq1, iqmp. All values differ, so a swapped pair shows up.
RsaPtr CountingRsa() {
  return MakeRsa({Number("1"), Number("2"), Number("3"), Number("4"), Number("5"), Number("6"),
                  Number("7"), Number("8")});
}

// The parameter is a stand-in; empty for the linked-in library.
class AccessorsTest : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ASSERT_EQ(BindOpenSSL(GetParam().empty() ? nullptr : StandIn(GetParam()).c_str()), 0u);
  }
  void TearDown() override { BindOpenSSL(nullptr); }
};

INSTANTIATE_TEST_SUITE_P(, AccessorsTest, testing::Values("", "accepting", "like_1_0_2"));

// RSA and DSA keys are at work in the tests of key import.
TEST_P(AccessorsTest, LibraryComputesWithTheDhNumbersThatWereSet) {
  const DhPtr dh = MakeDh(Number(std::string(256, 'F')), Number("3"));
  ASSERT_TRUE(dh && SetDhPrivateValue(dh.get(), Number("9")));
  // Must replace the 9. Key generation keeps a private value that is already set, so the public
  // value is 3 to the power of 4, which is 81.
  ASSERT_TRUE(SetDhPrivateValue(dh.get(), Number("4")));
  ASSERT_EQ(libcrypto.DH_generate_key(dh.get()), 1);
  const DhView view = ViewOf(dh.get());
  EXPECT_EQ(libcrypto.BN_num_bits(view.p), 1024);
  EXPECT_THAT(Values({view.g, view.privateValue, view.publicValue}), ElementsAre(3, 4, 81));
}

TEST_P(AccessorsTest, SeesTheSignOfANumber) {
  EXPECT_TRUE(IsNegative(Number("-5").get()));
  EXPECT_FALSE(IsNegative(Number("5").get()));
}

TEST_P(AccessorsTest, HmacContextKeepsItsKeyFromMessageToMessage) {
  const std::string_view message = "what do ya want for nothing?";  // RFC 4231 section 4.3.
  const HmacContextPtr context = NewHmacContext();
  ASSERT_EQ(libcrypto.HMAC_Init_ex(context.get(), "Jefe", 4, libcrypto.EVP_sha256(), nullptr), 1);
  for (int i = 0; i < 2; ++i) {
    uint8_t mac[32] = {};
    // A null key and a null digest mean that those given before the loop are used again; only the
    // message state starts afresh.
    libcrypto.HMAC_Init_ex(context.get(), nullptr, 0, nullptr, nullptr);
    libcrypto.HMAC_Update(context.get(), reinterpret_cast<const uint8_t*>(message.data()),
                          message.size());
    libcrypto.HMAC_Final(context.get(), mac, nullptr);
    EXPECT_THAT(std::vector(mac, mac + 4), ElementsAre(0x5B, 0xDC, 0xC1, 0x46));
  }
}

// The stand-in lays out its keys as 1.0.2 does and exports no accessors, so ours go by that layout.
class OldLayoutTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(BindOpenSSL(StandIn("like_1_0_2").c_str()), 0u); }
  void TearDown() override { BindOpenSSL(nullptr); }
};

TEST_F(OldLayoutTest, NumbersLandInTheirFields) {
  const RsaPtr rsa = CountingRsa();
  const DsaPtr dsa = MakeDsa({Number("1"), Number("2"), Number("3"), Number("4"), Number("5")});
  const DhPtr dh = MakeDh(Number("1"), Number("2"));
  ASSERT_TRUE(rsa && dsa && dh && SetDhPrivateValue(dh.get(), Number("3")));

  // Reads the key through the 1.0.2 struct and not through ViewOf, so that an error made alike in
  // writing and reading cannot cancel itself out.
  const auto& oldRsa = reinterpret_cast<const Rsa102&>(*rsa);
  EXPECT_THAT(Values({oldRsa.n, oldRsa.e, oldRsa.p, oldRsa.iqmp}), ElementsAre(1, 2, 4, 8));
  const auto& oldDsa = reinterpret_cast<const Dsa102&>(*dsa);
  EXPECT_THAT(Values({oldDsa.p, oldDsa.g, oldDsa.publicKey, oldDsa.privateKey}),
              ElementsAre(1, 3, 4, 5));
  EXPECT_EQ(oldDsa.flags & 0x0400, 0x0400);
  const auto& oldDh = reinterpret_cast<const Dh102&>(*dh);
  EXPECT_THAT(Values({oldDh.p, oldDh.g, oldDh.privateKey}), ElementsAre(1, 2, 3));
  const RsaView view = ViewOf(rsa.get());
  EXPECT_THAT(Values({view.n, view.d, view.q, view.dmp1, view.dmq1}), ElementsAre(1, 3, 5, 6, 7));
}

TEST_F(OldLayoutTest, KeysOfAnUnknownLayoutAreNotWrittenTo) {
  // The bound library now answers with an address that is no method table. MakeRsa and MakeDh must
  // return null instead of writing at offsets that may not fit.
  OpenSSLBindingTable.RSA_get_method = [](const RSA*) {
    return reinterpret_cast<const RSA_METHOD*>(&OpenSSLBindingTable);
  };
  EXPECT_EQ(CountingRsa(), nullptr);
  EXPECT_EQ(MakeDh(Number("1"), Number("2")), nullptr);
}

}  // namespace
}  // namespace kestorin::test
