// What Wine cannot serve: its Kerberos package does not tell the user's name, its NTLM package
// gives credentials even without a logon, and it has no GSS-API library. On Linux the system's
// SSPI is ours, over that library.
#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/round_trip.h"

namespace kestorin::test {
namespace {

std::string MappedFiles() {
  std::ifstream maps("/proc/self/maps");
  return {std::istreambuf_iterator<char>(maps), {}};
}

// Taken before the first test, when all that is mapped is what the program needed to load.
const std::string mappedAtStart = MappedFiles();

// So an application that uses neither Kerberos nor NTLM runs where no GSS-API library is installed.
TEST(Logon, GssapiLibraryIsLoadedOnlyAtTheFirstNeed) {
  EXPECT_THAT(mappedAtStart, testing::HasSubstr("libkestorin_sftp"));
  EXPECT_THAT(mappedAtStart, testing::Not(testing::HasSubstr("gssapi")));
  EXPECT_THAT(mappedAtStart, testing::Not(testing::HasSubstr("krb5")));

  const Peer server("kerberos");
  Client client;
  Sftp_SetAuthentication(client, SFTP_AUTH_KERBEROS);
  EXPECT_EQ(client.Connect(server), SFTP_ERR_GSSAPI);
  EXPECT_THAT(MappedFiles(), testing::HasSubstr("/libgssapi_krb5.so.2"));
}

TEST(Logon, EmptyLoginIsTakenFromTheTicket) {
  Peer server("kerberos");
  server.Call("log_on", {{"user", "tester"}});
  Client client;
  Sftp_SetAuthentication(client, SFTP_AUTH_KERBEROS);
  EXPECT_EQ(client.Connect(server), SFTP_OK) << server.Log();
  EXPECT_EQ(client.Text(Sftp_GetLogin), "tester");
}

// SSPI holds on to the ticket cache it had at Connect, which is gone by its first step. The library
// looks for the cache afresh.
TEST(Logon, GssapiLibraryTakesOverWhenAnSspiStepFails) {
  Peer server("kerberos");
  server.Call("log_on", {{"user", "tester"}});
  const std::string cache = std::getenv("KRB5CCNAME");
  const std::string moved = cache + ".moved";
  Client client;
  Sftp_SetAuthentication(client, SFTP_AUTH_KERBEROS);
  client.on.HostFingerprint = [&](auto...) {
    std::filesystem::rename(cache, moved);
    setenv("KRB5CCNAME", moved.c_str(), 1);
  };
  const uint32_t result = client.Connect(server);
  setenv("KRB5CCNAME", cache.c_str(), 1);
  ASSERT_EQ(result, SFTP_OK) << server.Log();
  ExpectRoundTrip(client, server);
}

TEST(Logon, ProxyHearsNothingWithoutAnNtlmLogon) {
  Peer proxy("scripted_proxy", {{"reply", ""}, {"then", "close"}});
  Client client;
  Sftp_SetLogin(client, "user");
  Sftp_SetPassword(client, "password");
  Sftp_SetProxyType(client, SFTP_PROXY_HTTP_NTLM_SSPI);
  Sftp_SetProxyHostname(client, proxy["host"].c_str());
  Sftp_SetProxyPort(client, proxy.Port());
  EXPECT_EQ(client.Connect(proxy), SFTP_ERR_PROXY_REFUSED);
  EXPECT_EQ(proxy.Call("heard")["bytes"], "");
}

}  // namespace
}  // namespace kestorin::test
