// Every algorithm against servers that have it, and how one is chosen.
#include <gmock/gmock.h>

#include "tests/support/client.h"
#include "tests/support/folder.h"
#include "tests/support/scripted_server.h"

namespace kestorin::test {
namespace {

// Connects to real and scripted servers and checks which algorithms come into use, who decides,
// and when an attempt or a host key is refused. Ask sets one list, which has to happen before
// Connect, and Used reads the outcome from the recorded CryptoInformation event, so it needs a
// client that has connected. The real servers are single bits, so that a row of kAlgorithms can
// name several: kNotDropbear is 1 + 4, and 5 & 2 is 0, which makes the Dropbear run skip such a
// row.
enum Server { kOpenSsh = 1, kDropbear = 2, kAsyncSsh = 4, kAll = 7, kNotDropbear = 5 };
// Ask uses these values as indexes into kSetters, so the two orders have to stay the same.
enum Family { kKeyExchange, kHostKey, kCipher, kMac };

// A bit may stand here only if StartWithEverything makes that server offer the name. One too many
// fails at Connect; one too few goes unnoticed, because the row is just skipped.
constexpr struct {
  Family family;
  const char* name;
  int servers;
} kAlgorithms[] = {
    {kKeyExchange, "ecdh-sha2-nistp256", kAll},
    {kKeyExchange, "ecdh-sha2-nistp384", kAll},
    {kKeyExchange, "ecdh-sha2-nistp521", kAll},
    {kKeyExchange, "curve25519-sha256", kAll},
    {kKeyExchange, "curve25519-sha256@libssh.org", kAll},
    {kKeyExchange, "diffie-hellman-group-exchange-sha256", kNotDropbear},
    {kKeyExchange, "diffie-hellman-group-exchange-sha1", kNotDropbear},
    {kKeyExchange, "diffie-hellman-group1-sha1", kNotDropbear},
    {kKeyExchange, "diffie-hellman-group14-sha1", kAll},
    {kKeyExchange, "diffie-hellman-group14-sha256", kAll},
    {kKeyExchange, "diffie-hellman-group16-sha512", kNotDropbear},
    {kKeyExchange, "diffie-hellman-group18-sha512", kOpenSsh},  // Takes AsyncSSH seconds.
    {kHostKey, "rsa-sha2-512", kNotDropbear},
    {kHostKey, "rsa-sha2-256", kAll},
    {kHostKey, "ssh-rsa", kAll},
    {kHostKey, "ssh-dss", kAll},
    {kHostKey, "ecdsa-sha2-nistp256", kAll},
    {kHostKey, "ecdsa-sha2-nistp384", kNotDropbear},
    {kHostKey, "ecdsa-sha2-nistp521", kNotDropbear},
    {kCipher, "aes128-ctr", kAll},
    {kCipher, "aes192-ctr", kNotDropbear},
    {kCipher, "aes256-ctr", kAll},
    {kCipher, "aes128-gcm@openssh.com", kNotDropbear},
    {kCipher, "aes256-gcm@openssh.com", kNotDropbear},
    {kCipher, "chacha20-poly1305@openssh.com", kAll},
    {kCipher, "aes128-cbc", kNotDropbear},
    {kCipher, "aes192-cbc", kNotDropbear},
    {kCipher, "aes256-cbc", kNotDropbear},
    {kCipher, "3des-cbc", kNotDropbear},
    {kCipher, "blowfish-cbc", kAsyncSsh},
    {kCipher, "cast128-cbc", kAsyncSsh},
    {kMac, "hmac-sha2-256-etm@openssh.com", kNotDropbear},
    {kMac, "hmac-sha2-512-etm@openssh.com", kNotDropbear},
    {kMac, "hmac-sha1-etm@openssh.com", kNotDropbear},
    {kMac, "hmac-sha2-256", kAll},
    {kMac, "hmac-sha2-512", kNotDropbear},
    {kMac, "hmac-sha1", kAll},
    {kMac, "hmac-sha1-96", kNotDropbear},
    {kMac, "hmac-md5", kNotDropbear},
};

Peer StartWithEverything(Server server) {
  // In step with the table: without keys for nistp384 and nistp521, the rows of those two leave
  // Dropbear out.
  if (server == kDropbear) return Peer("dropbear", {{"host_keys", "rsa dsa ecdsa256"}});
  Values options = {{"host_keys", "rsa dsa ecdsa256 ecdsa384 ecdsa521"}};
  // The plus sign adds names to the defaults of OpenSSH instead of replacing them, so the rows for
  // its default algorithms keep working.
  if (server == kOpenSsh) {
    options["config"] =
        "KexAlgorithms +diffie-hellman-group1-sha1,diffie-hellman-group14-sha1,"
        "diffie-hellman-group-exchange-sha1\nHostKeyAlgorithms +ssh-rsa,ssh-dss\n"
        "Ciphers +aes128-cbc,aes192-cbc,aes256-cbc,3des-cbc\nMACs +hmac-sha1-96,hmac-md5";
  }
  return Peer(server == kOpenSsh ? "openssh" : "asyncssh", options);
}

void Ask(Client& client, Family family, const char* list) {
  constexpr decltype(&Sftp_SetLogin) kSetters[] = {
      Sftp_SetKeyExchangeList, Sftp_SetKeySignatureList, Sftp_SetEncryptionList, Sftp_SetHMacList};
  kSetters[family](client, list);
}

// The name that CryptoInformation gave, which has to be the same in both directions.
std::string Used(const Client& client, Family family) {
  // Texts 2 and 3 hold "cipher mac" for the two directions, and text 4 holds "hostkey kex".
  const std::vector<std::string> texts = client.Last("CryptoInformation").texts;
  EXPECT_EQ(texts[2], texts[3]);
  const std::string& pair = texts[family == kCipher || family == kMac ? 2 : 4];
  const size_t blank = pair.find(' ');
  // With "ecdsa-sha2-nistp256 ecdh-sha2-nistp256" the host key is what precedes the blank and the
  // key exchange what follows it. An AEAD cipher leaves nothing after its blank, so its MAC comes
  // out empty.
  return family == kCipher || family == kHostKey ? pair.substr(0, blank) : pair.substr(blank + 1);
}

// A failed ASSERT leaves only this helper, not the test that called it. The remote name is the
// same each time, so a later call replaces the file.
void ExpectRoundTrip(Client& client, const std::string& bytes) {
  const Scratch local;
  ASSERT_EQ(Sftp_PutFile(client, local.Write("up", bytes).c_str(), "file"), SFTP_OK);
  ASSERT_EQ(Sftp_GetFile(client, local.Local("down").c_str(), "file"), SFTP_OK);
  EXPECT_TRUE(local.Holds("down", bytes));
}

using RealServer = testing::TestWithParam<Server>;

TEST_P(RealServer, UsesTheAlgorithmAskedFor) {
  const Peer server = StartWithEverything(GetParam());
  for (const auto& [family, name, servers] : kAlgorithms) {
    if (!(servers & GetParam())) continue;
    SCOPED_TRACE(name);
    // A new client for each row, so that the list set for one row does not narrow the next.
    Client client;
    Ask(client, family, name);
    ASSERT_EQ(client.Connect(server), SFTP_OK);
    EXPECT_EQ(Used(client, family), name);
    // 70001 is 4375 times 16 plus 1, so the contents do not end on a cipher block.
    if (family == kCipher || family == kMac) ExpectRoundTrip(client, RandomBytes(70001));
  }
}

// AsyncSSH has immediate compression; OpenSSH and Dropbear have only the delayed kind.
TEST_P(RealServer, Compresses) {
  const Peer server = StartWithEverything(GetParam());
  // Compression comes before encryption, so its effect shows only in the bytes on the wire, which
  // the relay between client and server counts.
  Peer relay("tcp_relay", {{"port", server["port"]}});
  Client client;
  client.Aim(server);
  Sftp_SetCompression(client, 6);
  ASSERT_EQ(client.Connect(relay), SFTP_OK);
  ExpectRoundTrip(client, RandomBytes(50000) + std::string(1000000, 'x'));
  // One uncompressed transfer alone would take 1,050,000 bytes. The 50000 random ones do not
  // shrink, so up and down together need about 100000, and the limit leaves as much again for the
  // rest.
  EXPECT_LT(std::stoi(relay.Call("relayed")["bytes"]), 200000);
}

INSTANTIATE_TEST_SUITE_P(, RealServer, testing::Values(kOpenSsh, kDropbear, kAsyncSsh));

TEST(Algorithms, ThoseThatNoCurrentServerHasWorkToo) {
  const std::pair<const char*, const char*> kSuites[] = {
      {"rijndael128-cbc", "hmac-sha2-256"},
      {"rijndael192-cbc", "hmac-sha2-256"},
      {"rijndael256-cbc", "hmac-sha2-256"},
      {"rijndael-cbc@lysator.liu.se", "hmac-sha2-256"},
      {"des-cbc", "hmac-sha2-256"},
      {"user@example.com", "hmac-sha2-256"},
      {"none", "hmac-sha2-256"},
      {"aes128-ctr", "none"},
  };
  for (const auto& [cipher, mac] : kSuites) {
    // Only the cipher is asked for on the client; the MAC is set on the server's side alone.
    const ScriptedServer server({{"cipher", cipher}, {"mac", mac}});
    Client client;
    Ask(client, kCipher, cipher);
    EXPECT_EQ(client.Connect(server), SFTP_OK) << cipher << ' ' << mac;
  }
}

TEST(Negotiation, OurOrderDecidesAndAnAeadCipherHasNoMac) {
  const Peer server("openssh");
  Client client;
  // The first name in the client's list that the server also has wins. The server has neither of
  // the first two, and chacha20-poly1305, though common to both, comes too late.
  Ask(client, kCipher, "blowfish-cbc,unknown,aes256-gcm@openssh.com,chacha20-poly1305@openssh.com");
  ASSERT_EQ(client.Connect(server), SFTP_OK);
  EXPECT_THAT(client.Last("CryptoInformation").texts,
              testing::ElementsAre("SSH2", client.Text(Sftp_GetRemoteIdentification),
                                   "aes256-gcm@openssh.com ", "aes256-gcm@openssh.com ",
                                   "ecdsa-sha2-nistp256 ecdh-sha2-nistp256"));
}

TEST(Negotiation, FailsWithoutACommonNameThatWeKnow) {
  const Peer server("openssh");
  const std::pair<Family, const char*> kLists[] = {
      {kKeyExchange, "ext-info-c"},
      {kHostKey, "ssh-dss"},
      {kCipher, "aes128"},
      {kCipher, ""},
      {kMac, "umac-64@openssh.com,hmac-sha1"},  // The server would use the first.
  };
  // Both sides work out the choice separately, so the client may not pass over a name that it does
  // not know but the server has: with the last list the server would use umac-64 while the client
  // used hmac-sha1. Names count only as a whole, so "aes128" does not stand for aes128-ctr.
  for (const auto& [family, list] : kLists) {
    Client client;
    Ask(client, family, list);
    EXPECT_EQ(client.Connect(server), SFTP_ERR_NO_COMMON_ALGORITHM) << list;
  }
}

TEST(Negotiation, CompressionIsTurnedOffWhenTheServerHasNone) {
  const Peer server("openssh", {{"config", "Compression no"}});
  Client client;
  Sftp_SetCompression(client, 6);
  ASSERT_EQ(client.Connect(server), SFTP_OK);
  // Connecting has changed the setting itself from 6 to 0, so the getter tells what is in use.
  EXPECT_EQ(client.Get(Sftp_GetCompression), 0);
}

TEST(HostKey, TheFingerprintIsThatOfTheServersKey) {
  const Peer server("openssh");
  // Hashes the decoded key blob, the second field of the key file, and puts a colon after every
  // two digits but the last: a1b2c3 becomes "SHA1 a1:b2:c3". The \B keeps the colon from the end.
  const std::string expected = Scratch().Shell(
      "cut -d' ' -f2 " + server["host_key_file"] +
      " | base64 -d | sha1sum | sed -E 's/ .*//; s/(..)\\B/\\1:/g; s/^/SHA1 /' | tr -d '\\n'");
  Client client;
  // Any value but zero accepts. This one has its low 16 bits clear, so it would turn into a
  // refusal if it were cut to a short.
  client.on.HostFingerprint = [](const char*, int* accept) { *accept = 0x10000; };
  ASSERT_EQ(client.Connect(server), SFTP_OK);
  EXPECT_EQ(client.Last("HostFingerprint").texts[0], expected);
}

TEST(HostKey, ARefusalEndsTheAttemptBeforeTheLogin) {
  for (const std::string event : {"HostFingerprint", "CryptoInformation"}) {
    ScriptedServer server;
    Client client;
    // In the second round the fingerprint has to be accepted, or CryptoInformation would not be
    // reached.
    client.on.HostFingerprint = [&](auto, int* accept) { *accept = event != "HostFingerprint"; };
    client.on.CryptoInformation = [](auto, auto, auto, auto, auto, int* accept) { *accept = 0; };
    EXPECT_EQ(client.Connect(server), SFTP_ERR_CONNECT_ABORTED);
    EXPECT_THAT(client.Trace(),
                testing::EndsWith(event + " State(0) Connected(30033) Disconnected"));
    // The refusal of the fingerprint comes before the client has sent NEWKEYS, the other one after
    // it. In neither case has the server heard a message of the login.
    EXPECT_EQ(server.HeardInAll(),
              event == "HostFingerprint" ? "KEXINIT KEX_INIT" : "KEXINIT KEX_INIT NEWKEYS");
  }
}

// Whoever factors an RSA modulus under 1,024 bits, or takes discrete logarithms modulo a DSA p of
// that size, can pose as the server, so the key is refused before the application is asked about
// it, whatever the scheme. OpenSSH carries the DSA keys.
TEST(HostKey, OneUnder1024BitsIsRefusedUnasked) {
  // The sizes close in on the limit from both sides, 1023 and 1024. An RSA key also needs room for
  // its signature: with SHA-512 that takes 94 bytes, which fit into the 96 of rsa768 but not into
  // the 64 of rsa512, while SHA-256 needs 62.
  constexpr struct {
    const char* hostKey;
    const char* algorithm;
    uint32_t result;
  } kCases[] = {
      {"rsa512", "rsa-sha2-256", SFTP_ERR_PROTOCOL},
      {"rsa512", "ssh-rsa", SFTP_ERR_PROTOCOL},
      {"rsa768", "rsa-sha2-512", SFTP_ERR_PROTOCOL},
      {"rsa768", "ssh-rsa", SFTP_ERR_PROTOCOL},
      {"rsa1023", "rsa-sha2-256", SFTP_ERR_PROTOCOL},
      {"rsa1024", "rsa-sha2-256", SFTP_OK},
      {"rsa1024", "ssh-rsa", SFTP_OK},
      {"dsa1023", "ssh-dss", SFTP_ERR_PROTOCOL},
      {"dsa1024", "ssh-dss", SFTP_OK},
      {"dsa1025", "ssh-dss", SFTP_OK},
      {"dsa2048", "ssh-dss", SFTP_OK},
  };
  for (const auto& [hostKey, algorithm, result] : kCases) {
    SCOPED_TRACE(std::string(hostKey) + " " + algorithm);
    const bool dsa = std::string_view(algorithm) == "ssh-dss";
    // The server has this one host key only, so no stronger key can be chosen in its place.
    // OpenSSH does not offer ssh-dss unless its configuration adds it.
    const Peer server =
        dsa ? Peer("openssh", {{"host_keys", hostKey}, {"config", "HostKeyAlgorithms +ssh-dss"}})
            : Peer("asyncssh", {{"host_keys", hostKey}});
    Client client;
    Ask(client, kHostKey, algorithm);
    EXPECT_EQ(client.Connect(server), result);
    if (result == SFTP_OK) {
      EXPECT_EQ(Used(client, kHostKey), algorithm);
    } else {
      // The whole trace is compared, not just its end, since that is what shows that no
      // HostFingerprint event came.
      EXPECT_EQ(client.Trace(), "State(1) State(0) Connected(30011) Disconnected");
    }
  }
}

}  // namespace
}  // namespace kestorin::test
