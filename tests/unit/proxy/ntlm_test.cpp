// The NTLM messages, against the example values of [MS-NLMP] section 4.2.
#include "Component/proxy/ntlm.h"

#include <gtest/gtest.h>

#include "Component/foundation/base64.h"
#include "Component/openssl/library.h"
#include "tests/fips/stand_in.h"

namespace kestorin {
namespace {

constexpr std::array<uint8_t, 8> kNonce{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
const std::string kLmResponse = "98def7b87f88aa5dafe2df779688a172def11c7d5ccdef13";
const std::string kNtResponse = "67c43011f30298a2ad35ece64f16331c44bdbed927841f94";
const std::string kSignature = "4e544c4d53535000";

std::string Hex(Bytes bytes) {
  std::string text;
  for (uint8_t byte : bytes) {
    for (int digit : {byte >> 4, byte & 15}) text += "0123456789abcdef"[digit];
  }
  return text;
}

std::string HexOfMessage(const std::optional<SecretBytes>& base64) {
  return Hex(Base64Decode(AsText(base64.value())).value());
}

NtlmIdentity Identity(const char* login) {
  return NtlmIdentity::FromLogin(CComBSTR2(login), CComBSTR2("Password"), CComBSTR2("w")).value();
}

TEST(Ntlm, NegotiateMessage) {
  EXPECT_EQ(HexOfMessage(NtlmCreateType1()),
            kSignature + "01000000" + "03b20000" + std::string(32, '0'));
}

TEST(Ntlm, ChallengeGivesNonceAndCharacterSet) {
  SecretBytes message(24);
  message.insert(message.end(), kNonce.begin(), kNonce.end());
  for (bool unicode : {false, true}) {
    message[20] = unicode ? 0x33 : 0x32;
    const NtlmChallenge challenge = NtlmParseType2(AsText(Base64Encode(message))).value();
    EXPECT_EQ(challenge.nonce, kNonce);
    EXPECT_EQ(challenge.unicode, unicode);
  }
  message.pop_back();
  EXPECT_FALSE(NtlmParseType2(AsText(Base64Encode(message))));
  EXPECT_FALSE(NtlmParseType2(std::string(64, '*')));
}

TEST(Ntlm, AuthenticateMessageHasThePublishedResponses) {
  EXPECT_EQ(HexOfMessage(NtlmCreateType3(Identity("d\\u"), {kNonce, false})),
            kSignature + "03000000" + "1800180043000000" + "180018005b000000" + "0100010040000000" +
                "0100010041000000" + "0100010042000000" + "0000000073000000" + "06020000" +
                "647557" + kLmResponse + kNtResponse);
  EXPECT_EQ(HexOfMessage(NtlmCreateType3(Identity("d\\u"), {kNonce, true})),
            kSignature + "03000000" + "1800180046000000" + "180018005e000000" + "0200020040000000" +
                "0200020042000000" + "0200020044000000" + "0000000076000000" + "01820000" +
                "640075007700" + kLmResponse + kNtResponse);
}

// The empty password's responses follow from its published hashes, aad3b435... and 31d6cfe0....
TEST(Ntlm, LmResponseSeesFourteenCharactersInCapitalsAndNtResponseAll) {
  const NtlmChallenge challenge{kNonce, false};
  const NtlmResponses none = NtlmComputeResponses(CComBSTR2(""), challenge).value();
  EXPECT_EQ(Hex(none.lm), "bada4716c630d691180e163fbdd87cde5f3231384d879388");
  EXPECT_EQ(Hex(none.nt), "3a2eb2b1b13b01b8491ab00c070dd7e1da0b98040b02c03f");

  const NtlmResponses full =
      NtlmComputeResponses(CComBSTR2("abcdefghijklmnopqrst"), challenge).value();
  const NtlmResponses cut = NtlmComputeResponses(CComBSTR2("ABCDEFGHIJKLMN"), challenge).value();
  EXPECT_EQ(full.lm, cut.lm);
  EXPECT_NE(full.nt, cut.nt);
}

// The stand-in ends the process on the low-level DES and MD4 calls in FIPS mode, as FIPS builds do.
TEST(Ntlm, FipsModeGetsNoResponsesAndTheProcessLives) {
  ASSERT_EQ(BindOpenSSL(test::StandIn("accepting").c_str()), 0u);
  EXPECT_FALSE(NtlmResponsesAllowed());
  EXPECT_FALSE(NtlmComputeResponses(CComBSTR2("Password"), {kNonce, false}));
  EXPECT_FALSE(NtlmCreateType3(Identity("d\\u"), {kNonce, true}));
  EXPECT_EQ(AsText(NtlmCreateType1()).size(), 44u);
  BindOpenSSL(nullptr);
  EXPECT_TRUE(NtlmResponsesAllowed());
}

TEST(Ntlm, LoginSplitsAtItsFirstBackslashWhenAUserFollows) {
  const struct {
    const char *login, *domain, *user;
  } cases[] = {{"u", "", "u"}, {"d\\u\\v", "d", "u\\v"}, {"d\\", "", "d\\"}, {"\\u", "", "u"}};
  for (const auto& [login, domain, user] : cases) {
    const NtlmIdentity identity = Identity(login);
    EXPECT_EQ(identity.domain.ToAnsi(), domain) << login;
    EXPECT_EQ(identity.user.ToAnsi(), user) << login;
  }
}

}  // namespace
}  // namespace kestorin
