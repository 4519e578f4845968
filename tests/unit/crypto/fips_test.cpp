/*
 * Binds another OpenSSL library for the test and checks which names CreateCipher and CreateMac
 * still turn into objects; the refused ones, "none" among them, must give null.
 */
#include <gtest/gtest.h>

#include "Component/crypto/crypto_cipher.h"
#include "Component/crypto/crypto_hmac.h"
#include "Component/openssl/library.h"
#include "tests/fips/stand_in.h"

namespace kestorin {
namespace {

class FipsMode : public testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, which would otherwise judge the
  // names under the wrong library.
  void SetUp() override { ASSERT_EQ(BindOpenSSL(test::StandIn("accepting").c_str()), 0u); }
  void TearDown() override { BindOpenSSL(nullptr); }
};

TEST_F(FipsMode, CreatesOnlyApprovedCiphersAndMacs) {
  for (const char* name :
       {"chacha20-poly1305@openssh.com", "blowfish-cbc", "cast128-cbc", "des-cbc", "none"}) {
    EXPECT_EQ(CreateCipher(name), nullptr) << name;
  }
  EXPECT_EQ(CreateCipher(kDesAliasName), nullptr);
  for (const char* name : {"aes128-ctr", "aes256-gcm@openssh.com", "aes192-cbc", "3des-cbc"}) {
    EXPECT_NE(CreateCipher(name), nullptr) << name;
  }
  EXPECT_EQ(CreateMac("hmac-md5"), nullptr);
  EXPECT_EQ(CreateMac("none"), nullptr);
  EXPECT_NE(CreateMac("hmac-sha1"), nullptr);
}

}  // namespace
}  // namespace kestorin
