/*
 * Checks Hash against OpenSSL's digests and the MACs from CreateMac against published answers,
 * then makes single library calls fail. A MAC needs a key first, serves packet after packet under
 * it, and gives null from Compute when it has no usable key or a call fails. MacOf turns that
 * pointer into bytes, with an empty result for null.
 */
#include "Component/crypto/crypto_digest.h"
#include "Component/crypto/crypto_hmac.h"
#include "tests/unit/crypto/support.h"

namespace kestorin {
namespace {

Data MacOf(cryptoHMAC& mac, uint32_t sequence, Bytes data) {
  const uint8_t* result = mac.Compute(sequence, data);
  // MacLength decides how much is taken, so hmac-sha1-96 gives 12 bytes of a 20-byte digest.
  return result ? Data(result, result + mac.MacLength()) : Data();
}

TEST(Hash, HashesThePartsInARow) {
  for (const auto& [digest, reference] : {std::pair{Digest::kMd5, EVP_md5()},
                                          {Digest::kSha1, EVP_sha1()},
                                          {Digest::kSha256, EVP_sha256()},
                                          {Digest::kSha384, EVP_sha384()},
                                          {Digest::kSha512, EVP_sha512()}}) {
    Data expected(EVP_MD_get_size(reference));
    EVP_Digest("abc", 3, expected.data(), nullptr, reference, nullptr);
    // The empty part in the middle must add nothing, so the result is the digest of "abc".
    EXPECT_EQ(ToData(Hash(digest, {AsBytes("a"), {}, AsBytes("bc")})), expected);
  }
  // A failure has to give an empty result and not a digest of only some parts.
  const FailingCall failing(&BindingTable::EVP_DigestUpdate);
  EXPECT_TRUE(Hash(Digest::kSha1, {AsBytes("abc")}).empty());
}

// Test case 2 of RFC 2202 and RFC 4231. HMAC pads a short key with zeros, and the sequence number
// stands in for the first four letters.
TEST(Mac, GivesThePublishedAnswersPacketAfterPacket) {
  constexpr std::string_view kSha1 = "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79";
  constexpr std::string_view kSha256 =
      "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843";
  constexpr std::string_view kSha512 =
      "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
      "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737";
  const struct {
    std::string_view name;
    size_t keyLength;
    std::string_view answer;
  } cases[] = {
      {"hmac-md5", 16, "750c783e6ab0b503eaa86e310a5db738"},
      {"hmac-sha1", 20, kSha1},
      {"hmac-sha1-96", 20, kSha1.substr(0, 24)},
      {"hmac-sha1-etm@openssh.com", 20, kSha1},
      {"hmac-sha2-256", 32, kSha256},
      {"hmac-sha2-256-etm@openssh.com", 32, kSha256},
      {"hmac-sha2-512", 64, kSha512},
      {"hmac-sha2-512-etm@openssh.com", 64, kSha512},
  };
  const Bytes message = AsBytes("what do ya want for nothing?");
  for (const auto& [name, keyLength, answer] : cases) {
    SCOPED_TRACE(name);
    const auto mac = CreateMac(name);
    EXPECT_EQ(mac->KeyLength(), keyLength);
    EXPECT_EQ(mac->EncryptThenMac(), name.ends_with("-etm@openssh.com"));
    // For SHA-1 this is "Jefe" and 16 zeros, which HMAC treats like the four letters alone. The
    // noise behind the key would change the answer if more than KeyLength bytes were read.
    mac->SetKey((ToData(AsBytes("Jefe")) + Data(keyLength - 4) + Noise(64)).data());
    // The second round shows that Compute starts afresh under the same key.
    for (int packet = 0; packet < 2; ++packet) {
      // "what" read as a number is 0x77686174. The MAC puts it back in front as four bytes and so
      // covers the whole sentence.
      EXPECT_EQ(MacOf(*mac, LoadU32(message.data()), message.subspan(4)), FromHex(answer));
    }
  }
}

TEST(Mac, GivesNothingWithoutAKeyOrWhenTheLibraryFails) {
  const Data key = Noise(32);
  const auto mac = CreateMac("hmac-sha2-256");
  EXPECT_EQ(mac->Compute(0, key), nullptr);

  mac->SetKey(key.data());
  const Data good = MacOf(*mac, 0, key);
  // The entries are pointers to members of different types, hence the generic parameter.
  const auto expectFailureOf = [&](auto entry) {
    const FailingCall failing(entry);
    EXPECT_EQ(mac->Compute(0, key), nullptr);
  };
  expectFailureOf(&BindingTable::HMAC_Init_ex);
  expectFailureOf(&BindingTable::HMAC_Update);
  expectFailureOf(&BindingTable::HMAC_Final);
  // A failed computation costs only its own packet; the key stays in use.
  EXPECT_EQ(MacOf(*mac, 0, key), good);

  // A new key that the library refuses leaves no MAC under the old one.
  {
    const FailingCall failing(&BindingTable::HMAC_Init_ex);
    mac->SetKey(Noise(32, 1).data());
  }
  EXPECT_EQ(mac->Compute(0, key), nullptr);
  mac->SetKey(key.data());
  EXPECT_EQ(MacOf(*mac, 0, key), good);

  // Setting a null key takes the old one away.
  mac->SetKey(nullptr);
  EXPECT_EQ(mac->Compute(0, key), nullptr);

  const auto none = CreateMac("none");
  none->SetKey(key.data());
  // The MAC asked for as "none" has an empty name, yet that empty name creates nothing.
  EXPECT_EQ(none->Name(), "");
  EXPECT_EQ(none->MacLength(), 0u);
  EXPECT_EQ(none->Compute(0, key), nullptr);
  EXPECT_EQ(CreateMac(""), nullptr);
}

}  // namespace
}  // namespace kestorin
