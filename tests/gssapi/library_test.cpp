// The GSS-API path with library.cpp, which is loaded with this program under the real one's name.
#include <gtest/gtest.h>

#include "tests/support/client.h"
#include "tests/support/scripted_server.h"

extern "C" int LiveGssapiObjects();

namespace kestorin::test {
namespace {

TEST(GssapiLibrary, FinalTokenGoesBeforeTheMicAndTheSocketReleasesEverything) {
  // With a ticket but no such host in the realm, Wine's SSPI fails at its first step.
  Peer realm("kerberos");
  realm.Call("log_on", {{"user", "tester"}});
  ScriptedServer server({{"methods", "gssapi-with-mic"}, {"authenticate", R"(
send(60, "mechanism")
first = take(61)
send(61, "last")
rest = take(61), take(66)
send(USERAUTH_SUCCESS) if (first, *rest) == (b"host@127.0.0.1", b"last", b"mic") else refuse()
)"}});
  Client client;
  Sftp_SetAuthentication(client, SFTP_AUTH_KERBEROS);
  Sftp_SetHostname(client, "127.0.0.1");
  EXPECT_EQ(client.Connect(server), SFTP_OK) << server.Heard();
  EXPECT_GT(LiveGssapiObjects(), 0);
  EXPECT_EQ(Sftp_Disconnect(client), SFTP_OK);
  EXPECT_EQ(LiveGssapiObjects(), 0);
}

}  // namespace
}  // namespace kestorin::test
