// Logging in to OpenSSH with a ticket from a throw-away realm.
#include <gmock/gmock.h>

#include "tests/support/round_trip.h"
#include "tests/support/scripted_server.h"

namespace kestorin::test {
namespace {

class Kerberos : public testing::Test {
 protected:
  Kerberos() {
    client.Aim(server);
    Sftp_SetAuthentication(client, SFTP_AUTH_KERBEROS);
    Sftp_SetLogin(client, "tester");
    Sftp_SetBlocking(client, 1);
  }

  void LogOn(const char* user) { server.Call("log_on", {{"user", user}}); }

  Peer server{"kerberos"};
  Client client;
};

TEST_F(Kerberos, FileGoesThereAndBack) {
  LogOn("tester");
  Sftp_SetHostname(client, "LocalHost");
  Sftp_SetLogin(client, "tester@KESTORIN.TEST");
  ASSERT_EQ(Sftp_Connect(client), SFTP_OK) << server.Log();
  EXPECT_EQ(client.Text(Sftp_GetLogin), "tester");
  ExpectRoundTrip(client, server);
}

// The server checks the MIC over the session identifier, whose length is that of the hash.
TEST_F(Kerberos, MicCoversTheWholeSessionIdentifier) {
  LogOn("tester");
  for (const char* exchange : {"diffie-hellman-group14-sha1", "diffie-hellman-group16-sha512"}) {
    Sftp_SetKeyExchangeList(client, exchange);
    EXPECT_EQ(Sftp_Connect(client), SFTP_OK) << exchange;
    Sftp_Disconnect(client);
  }
}

TEST_F(Kerberos, NoTicketFailsBeforeConnecting) {
  EXPECT_EQ(Sftp_Connect(client), SFTP_ERR_GSSAPI);
  EXPECT_EQ(client.Trace(), "");
}

TEST_F(Kerberos, HostUnknownToTheRealm) {
  LogOn("tester");
  Sftp_SetHostname(client, "127.0.0.1");
  EXPECT_EQ(Sftp_Connect(client), SFTP_ERR_GSSAPI);
  EXPECT_EQ(client.Count("Disconnected"), 1u);
}

TEST_F(Kerberos, TicketOfSomeoneElseIsRefused) {
  LogOn("stranger");
  EXPECT_EQ(Sftp_Connect(client), SFTP_ERR_LOGIN_REFUSED);
}

// Neither a bad token nor an error token may lead to a MIC or to a second attempt.
TEST_F(Kerberos, ServerThatCannotProveItselfGetsNoMic) {
  LogOn("tester");
  for (const std::string answer : {"send(61, 'forged')", "send(65, 'error')"}) {
    ScriptedServer impostor({{"methods", "gssapi-with-mic"},
                             {"authenticate", "send(60, 'mechanism'); take(61); " + answer}});
    Sftp_SetPort(client, impostor.Port());
    EXPECT_EQ(Sftp_Connect(client), SFTP_ERR_LOGIN_REFUSED) << answer;
    EXPECT_THAT(impostor.HeardInAll(), testing::EndsWith("gssapi-with-mic")) << answer;
  }
}

}  // namespace
}  // namespace kestorin::test
