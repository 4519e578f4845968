// Sftp_LoadPrivateKey, and logins with what it has loaded.
#include <gtest/gtest.h>

#include "tests/support/client.h"
#include "tests/support/key_files.h"

namespace kestorin::test {
namespace {

// The buffer's capacity goes in through size and the length of the key comes back in it, so the
// string keeps any zero bytes inside a binary key.
std::string StoredKey(const Client& client) {
  uint8_t bytes[4096];
  int size = sizeof bytes;
  EXPECT_EQ(Sftp_GetPrivateKey(client, bytes, &size), SFTP_OK);
  return {bytes, bytes + size};
}

uint32_t LogIn(Client& client, const Peer& server) {
  Sftp_SetAuthentication(client, SFTP_AUTH_PUBLIC_KEY);
  return client.Connect(server);
}

TEST(PrivateKey, LogsInWithAKeyOfEachFormat) {
  const KeyFiles keys;
  const Peer server("openssh", keys.ServerOptions());
  for (const char* name :
       {"rsa.aes.pem", "dsa.p8", "ecdsa384", "ecdsa521", "ecdsa256.p12", "rsa.rc2.p12",
        "rsa.des.ssh1", "rsa.aes.ppk", "dsa.vandyke", "rsa.3des.ssh2"}) {
    // A new client for each file, so that a key left from the one before cannot log in for a file
    // that failed to load.
    Client client;
    ASSERT_EQ(Sftp_LoadPrivateKey(client, keys.Local(name).c_str(), keys.Passphrase()), SFTP_OK)
        << name;
    EXPECT_EQ(LogIn(client, server), SFTP_OK) << name;
  }
}

// This server, like most by now, refuses RSA signatures over SHA-1.
TEST(PrivateKey, LogsInWithPemTextInTheProperty) {
  const KeyFiles keys;
  const Peer server("openssh", keys.ServerOptions());
  const std::string text = keys.Read("rsa");
  Client client;
  Sftp_SetPrivateKey(client, reinterpret_cast<const uint8_t*>(text.data()),
                     static_cast<int>(text.size()));
  EXPECT_EQ(LogIn(client, server), SFTP_OK);
}

TEST(PrivateKey, OnlyASuccessfulImportReplacesTheKey) {
  const KeyFiles keys;
  const Client client;
  // Here the first argument is the text of the key and further down it is a path, so the function
  // has to take both.
  ASSERT_EQ(Sftp_LoadPrivateKey(client, keys.Read("dsa").c_str(), nullptr), SFTP_OK);
  for (const char* name : {"rsa.aes.ppk", "damaged_group.dsa.p8"}) {
    EXPECT_EQ(Sftp_LoadPrivateKey(client, keys.Local(name).c_str(), "wrong"), SFTP_ERR_KEY_IMPORT)
        << name;
  }
  EXPECT_EQ(Sftp_LoadPrivateKey(client, keys.Local("ed25519.pem").c_str(), ""), SFTP_ERR_KEY_TYPE);
  // About half of the signatures of this key verify, so each import must refuse it.
  for (int attempt = 0; attempt < 20; ++attempt) {
    // If each import were a coin toss, 20 refusals in a row would come up by luck about once in a
    // million runs (1 in 2^20).
    EXPECT_EQ(Sftp_LoadPrivateKey(client, keys.Local("double_order.vandyke").c_str(), nullptr),
              SFTP_ERR_KEY_IMPORT);
  }
  EXPECT_EQ(Sftp_LoadPrivateKey(client, nullptr, nullptr), SFTP_ERR_LOCAL_OPEN);
  // The failures above, the null among them, must leave the bytes of the first key.
  EXPECT_TRUE(keys.Holds("dsa.blob", StoredKey(client)));

  const Scratch folder;
  const std::string path = folder.Write("schlüssel", keys.Read("rsa"));
  // The name is not ASCII, so the path goes through Ansi first. This success does replace the DSA
  // key.
  ASSERT_EQ(Sftp_LoadPrivateKey(client, Ansi(path).c_str(), nullptr), SFTP_OK);
  EXPECT_TRUE(keys.Holds("rsa.blob", StoredKey(client)));
}

}  // namespace
}  // namespace kestorin::test
