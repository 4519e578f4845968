// The FIPS property, which moves the whole process to an external crypto library.
#include <gmock/gmock.h>

#include "Platform/modules.h"
#include "tests/fips/stand_in.h"
#include "tests/support/client.h"
#include "tests/support/key_files.h"

namespace kestorin::test {
namespace {

class Fips : public testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(Sftp_SetFIPS(Client(), ""), SFTP_OK); }

  const std::string library_ = StandIn("accepting");
};

// Counted by the library at that path, which the component has loaded.
int DigestsMade(const std::string& path) {
  // Loading a library that is already in the process gives the same module and raises its
  // reference count, so the counter read here is the one that the component's calls have moved.
  // FreeLibrary then gives back this reference and leaves the component's own.
  const HMODULE library = LoadLibraryA(path.c_str());
  const int count = FindExport<int()>(library, "StandInDigestsMade")();
  FreeLibrary(library);
  return count;
}

TEST_F(Fips, DefaultListsFollowTheLibrary) {
  const Client client;
  const std::string usualCiphers = client.Text(Sftp_GetEncryptionList);
  // A list set by hand does not survive the switch: under FIPS the list ends in the SHA-1 entries,
  // and after the return it ends in ",hmac-md5,none", with more before it than the single name set
  // here.
  Sftp_SetHMacList(client, "hmac-md5");
  ASSERT_EQ(Sftp_SetFIPS(client, library_.c_str()), SFTP_OK);
  EXPECT_EQ(client.Text(Sftp_GetFIPS), library_);
  const std::string fipsCiphers = client.Text(Sftp_GetEncryptionList);
  EXPECT_EQ(fipsCiphers,
            "aes128-ctr,aes128-gcm@openssh.com,aes128-cbc,aes192-ctr,aes192-cbc,aes256-ctr,"
            "aes256-gcm@openssh.com,aes256-cbc,3des-cbc,rijndael128-cbc,rijndael192-cbc,"
            "rijndael256-cbc,rijndael-cbc@lysator.liu.se");
  EXPECT_THAT(client.Text(Sftp_GetHMacList), testing::EndsWith(",hmac-sha1,hmac-sha1-96"));

  constexpr uint32_t kBlowfish = 4;
  const Client later;
  // Under FIPS, a cipher chosen by number outside the library's set leaves the list as it was.
  Sftp_SetEncryption(later, kBlowfish);
  EXPECT_EQ(later.Text(Sftp_GetEncryptionList), fipsCiphers);

  ASSERT_EQ(Sftp_SetFIPS(client, ""), SFTP_OK);
  EXPECT_EQ(client.Text(Sftp_GetEncryptionList), usualCiphers);
  EXPECT_THAT(client.Text(Sftp_GetHMacList), testing::EndsWith(",hmac-md5,none"));
}

TEST_F(Fips, ComponentThatAskedForFipsDoesNotConnectWithout) {
  const Peer server("openssh");
  const std::pair<const char*, uint32_t> failures[] = {{"missing", SFTP_ERR_FIPS_LOAD},
                                                       {"lacking_last_name", SFTP_ERR_FIPS_LOAD},
                                                       {"refusing", SFTP_ERR_FIPS_INIT}};
  for (const auto& [variant, code] : failures) {
    SCOPED_TRACE(variant);
    Client client;
    // A working library comes first, so that the failed call has an earlier path to keep:
    // Sftp_GetFIPS still names it, yet this client may not connect.
    ASSERT_EQ(Sftp_SetFIPS(client, library_.c_str()), SFTP_OK);
    EXPECT_EQ(Sftp_SetFIPS(client, StandIn(variant).c_str()), code);
    EXPECT_EQ(client.Text(Sftp_GetFIPS), library_);
    EXPECT_EQ(client.Connect(server), SFTP_ERR_FIPS_LOAD);
    // The failure belongs to the client that asked. This temporary client never asked, and it is
    // gone at the end of the statement, so it does not block the next round's Sftp_SetFIPS.
    EXPECT_EQ(Client().Connect(server), SFTP_OK);
  }
}

TEST_F(Fips, IsRefusedWhileAnyComponentIsConnected) {
  const Peer server("openssh");
  const Client idle;
  // The first round ends with the library set, so the second tries the way back, from the library
  // to the empty path. Both directions are refused to the connected client and to the idle one.
  for (const std::string& next : {library_, std::string()}) {
    const Client connected(server);
    EXPECT_EQ(Sftp_SetFIPS(connected, next.c_str()), SFTP_ERR_FIPS_IN_USE);
    EXPECT_EQ(Sftp_SetFIPS(idle, next.c_str()), SFTP_ERR_FIPS_IN_USE);
    EXPECT_EQ(Sftp_PutData(connected, "still connected", "file"), SFTP_OK);

    Sftp_Disconnect(connected);
    // The same call that was refused succeeds once the disconnected state is reached, so the wait
    // has to come before it.
    ASSERT_TRUE(PumpUntil([&] { return connected.State() == SFTP_STATE_DISCONNECTED; }));
    EXPECT_EQ(Sftp_SetFIPS(idle, next.c_str()), SFTP_OK);
  }
}

TEST_F(Fips, ConnectionGoesThroughTheLibraryAndSaysSo) {
  Peer server("openssh", {{"config", "LogLevel DEBUG1"}});
  Client client;
  ASSERT_EQ(Sftp_SetFIPS(client, library_.c_str()), SFTP_OK);
  // Read after the library is set, so that digests made while loading it do not count as the
  // connection's.
  const int before = DigestsMade(library_);
  ASSERT_EQ(client.Connect(server), SFTP_OK);
  EXPECT_GT(DigestsMade(library_), before);
  EXPECT_THAT(server.Log(), testing::HasSubstr("remote software version FIPS-"));
}

TEST_F(Fips, KeyLoginAndTransferWithEveryKindOfKeyAndExchange) {
  struct Session {
    const char *userKey, *hostKey, *exchange, *cipher;
  };
  constexpr Session kSessions[] = {
      {"rsa.p12", "ecdsa-sha2-nistp256", "diffie-hellman-group14-sha256", "aes128-ctr"},
      {"dsa.aes.ppk", "rsa-sha2-256", "ecdh-sha2-nistp384", "aes256-gcm@openssh.com"},
      {"ecdsa256", "ssh-dss", "diffie-hellman-group-exchange-sha256", "aes192-ctr"},
      // The stand-ins end the process on the low-level DES calls, as FIPS builds do.
      {"rsa.p12", "rsa-sha2-512", "diffie-hellman-group16-sha512", "3des-cbc"},
  };
  const KeyFiles keys;
  Values options = keys.ServerOptions();
  // OpenSSH leaves ssh-dss and 3des-cbc out of its defaults. The plus sign adds to the defaults
  // instead of replacing them, which the other sessions still need.
  options["config"] += "\nHostKeyAlgorithms +ssh-dss\nCiphers +3des-cbc";
  options["host_keys"] = "rsa dsa ecdsa256";
  const Peer server("openssh", options);
  const Scratch local;
  const std::string content = RandomBytes(200'000);
  const std::string source = local.Write("source", content);

  for (const char* variant : WorkingStandIns()) {
    for (const Session& session : kSessions) {
      SCOPED_TRACE(testing::Message() << variant << " " << session.userKey);
      Client client;
      ASSERT_EQ(Sftp_SetFIPS(client, StandIn(variant).c_str()), SFTP_OK);
      ASSERT_EQ(Sftp_LoadPrivateKey(client, keys.Local(session.userKey).c_str(), keys.Passphrase()),
                SFTP_OK);
      Sftp_SetAuthentication(client, SFTP_AUTH_PUBLIC_KEY);
      Sftp_SetKeySignatureList(client, session.hostKey);
      // Setting the list replaces it whole, so ext-info-c has to be named again for the server to
      // announce its signature algorithms.
      Sftp_SetKeyExchangeList(client, (std::string(session.exchange) + ",ext-info-c").c_str());
      Sftp_SetEncryptionList(client, session.cipher);
      ASSERT_EQ(client.Connect(server), SFTP_OK);
      // The cipher is part of the name because "rsa.p12" occurs in two sessions, which would
      // otherwise write to the same file.
      const std::string name = std::string(variant) + session.userKey + session.cipher;
      ASSERT_EQ(Sftp_PutFile(client, source.c_str(), name.c_str()), SFTP_OK);
      EXPECT_TRUE(Folder(server["root"]).Holds(name, content));
    }
  }
}

// DES and MD4 are not allowed in FIPS mode, and the stand-in ends the process on their low-level
// calls, as FIPS builds do. Without credentials there is nothing to compute.
TEST_F(Fips, NtlmProxyIsRefusedWhenItAsksForALogin) {
  const Peer server("openssh");
  const Peer logon("ntlm_logon", {{"login", "OFFICE\\erin"}, {"password", "secret"}});
  const Peer squid("squid", {{"login", "OFFICE\\erin"}, {"password", "secret"}});
  const Peer tinyproxy("tinyproxy");
  // With squid, which wants a login, the trace has no HostFingerprint: the attempt ends before the
  // SSH server is reached. Through tinyproxy, with an empty login, the same proxy type connects.
  const struct {
    const Peer& proxy;
    const char* login;
    uint32_t result;
    const char* trace;
  } cases[] = {
      {squid, "OFFICE\\erin", SFTP_ERR_PROXY_CLOSED,
       "State(1) State(0) Connected(30040) Disconnected"},
      {tinyproxy, "", SFTP_OK, "State(1) HostFingerprint CryptoInformation State(3) Connected(0)"},
  };
  for (const auto& [proxy, login, result, trace] : cases) {
    SCOPED_TRACE(login);
    Client client;
    ASSERT_EQ(Sftp_SetFIPS(client, library_.c_str()), SFTP_OK);
    Sftp_SetProxyType(client, SFTP_PROXY_HTTP_NTLM);
    Sftp_SetProxyHostname(client, proxy["host"].c_str());
    Sftp_SetProxyPort(client, proxy.Port());
    Sftp_SetProxyLogin(client, login);
    Sftp_SetProxyPassword(client, *login ? "secret" : "");
    EXPECT_EQ(client.Connect(server), result);
    EXPECT_EQ(client.Trace(), trace);
  }
}

}  // namespace
}  // namespace kestorin::test
