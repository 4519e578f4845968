// What the packet layer does when the crypto library fails, which no peer can bring about.
#include "Component/ssh/packet.h"

#include <gtest/gtest.h>

#include "Component/ssh/protocol.h"

namespace kestorin {
namespace {

// The same fixed key bytes serve as IV, cipher key and MAC key, as these tests look at failures
// and lengths and not at secrecy.
Algorithms Keyed(std::string_view cipher, std::string_view mac) {
  constexpr uint8_t kKey[64] = {1};
  Algorithms algorithms{CreateCipher(cipher), CreateMac(mac)};
  algorithms.cipher->SetIV(kKey);
  algorithms.cipher->SetKey(kKey);
  algorithms.mac->SetKey(kKey);
  return algorithms;
}

class BrokenCipher : public cryptoSSH2 {
 public:
  explicit BrokenCipher(uint32_t tagLength) : cryptoSSH2({"broken", 16, 16, tagLength, nullptr}) {}
  bool Encrypt(uint32_t, uint8_t*, const uint8_t*, uint32_t) override { return false; }
};

// A failed Send has to throw and also leave the output empty, or part of a message holding the
// password could still go out.
void ExpectNothingSent(Algorithms send) {
  Packet packet;
  packet.SwitchKeys(std::move(send), Keyed("aes128-ctr", "hmac-sha1"), 0);
  packet.Start(SSH_MSG_USERAUTH_REQUEST).PutCString("secret");
  EXPECT_THROW(packet.Send(), SessionFailure);
  EXPECT_TRUE(packet.Output().Empty());
}

TEST(Packet, NothingIsSentWhenTheCipherOrTheMacFails) {
  // Tag length 0 leaves authentication to the separate MAC, and 16 is for a cipher with a tag of
  // its own, so both ways of sealing a packet meet the failure.
  for (const uint32_t tagLength : {0, 16}) {
    Algorithms send = Keyed("aes128-ctr", "hmac-sha1");
    send.cipher = std::make_unique<BrokenCipher>(tagLength);
    ExpectNothingSent(std::move(send));
  }
  Algorithms send = Keyed("aes128-ctr", "hmac-sha1");
  // Takes the key away from the MAC while the cipher still works, so the failure comes after a
  // good cipher was set up.
  send.mac->SetKey(nullptr);
  ExpectNothingSent(std::move(send));
}

TEST(Packet, NothingIsSentWhenTheRandomGeneratorFails) {
  const auto real = OpenSSLBindingTable.RAND_bytes;
  // RAND_bytes reports success with 1, so 0 is a failure. The table is shared by the whole
  // program, and the real function must be put back for later tests.
  OpenSSLBindingTable.RAND_bytes = [](auto...) { return 0; };
  ExpectNothingSent(Keyed("aes128-ctr", "hmac-sha1"));
  OpenSSLBindingTable.RAND_bytes = real;
}

// Held during a key exchange, a password request still goes out padded to hide its length.
TEST(Packet, AHeldMessageKeepsItsExtraPadding) {
  Packet packet;
  packet.HoldOutput();
  packet.Start(SSH_MSG_USERAUTH_REQUEST).PutCString("secret");
  packet.Send(64);
  EXPECT_TRUE(packet.Output().Empty());
  packet.SwitchKeys(Keyed("aes128-ctr", "hmac-sha2-256"), Keyed("aes128-ctr", "hmac-sha2-256"), 0);
  constexpr size_t kMacLength = 32;
  // Guards the subtraction below, which is unsigned and would wrap if the output were shorter than
  // the MAC.
  ASSERT_GT(packet.Output().Length(), kMacLength);
  // The cipher by itself would pad to 16 bytes. A multiple of 64 shows that the padding asked for
  // in Send outlasted the hold.
  EXPECT_EQ((packet.Output().Length() - kMacLength) % 64, 0u);
}

}  // namespace
}  // namespace kestorin
