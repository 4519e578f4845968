// Sessions through real proxies of every type, and through a scripted one for what they never do.
#include <gmock/gmock.h>

#include <optional>

#include "tests/support/round_trip.h"
#include "tests/support/system.h"

// The system's NTLM mechanism leaks a digest for each logon. Only it uses the shared libcrypto.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libcrypto.so";
}

namespace kestorin::test {
namespace {

using namespace std::string_literals;

void UseProxy(Client& client, uint32_t type, const Peer& proxy, Values account = {}) {
  Sftp_SetProxyType(client, type);
  Sftp_SetProxyHostname(client, proxy["host"].c_str());
  Sftp_SetProxyPort(client, proxy.Port());
  Sftp_SetProxyLogin(client, account["login"].c_str());
  Sftp_SetProxyPassword(client, account["password"].c_str());
}

// For a proxy that never gets as far as a server.
uint32_t ConnectNowhere(Client& client, const char* host = "127.0.0.1") {
  Sftp_SetHostname(client, host);
  Sftp_SetLogin(client, "user");
  Sftp_SetPassword(client, "password");
  Sftp_SetBlocking(client, 1);
  return Sftp_Connect(client);
}

struct RealProxy {
  const char* name;
  uint32_t type;
  const char* kind;
  Values account;
};
void PrintTo(const RealProxy& proxy, std::ostream* out) { *out << proxy.name; }

class Through : public testing::TestWithParam<RealProxy> {
 protected:
  Peer server_{"openssh"};
  std::optional<Peer> proxy_{std::in_place, GetParam().kind, GetParam().account};
  Client client_;
};

TEST_P(Through, FileGoesThereAndBack) {
  const Peer logon("ntlm_logon", {{"login", "OFFICE\\erin"}, {"password", "secret"}});
  UseProxy(client_, GetParam().type, *proxy_, GetParam().account);
  client_.Aim(server_);
  Sftp_SetHostname(client_, "localhost");
  Sftp_SetBlocking(client_, 1);
  ASSERT_EQ(Sftp_Connect(client_), SFTP_OK) << proxy_->Log();
  ExpectRoundTrip(client_, server_);

  // Which shows that the session did go through the proxy.
  proxy_.reset();
  EXPECT_TRUE(PumpUntil([&] { return client_.Count("Disconnected") == 1; }));
}

INSTANTIATE_TEST_SUITE_P(
    Proxy, Through,
    testing::Values(RealProxy{"Socks4", SFTP_PROXY_SOCKS4, "dante", {}},
                    RealProxy{"Socks4a", SFTP_PROXY_SOCKS4A, "ssh_forwarder", {}},
                    RealProxy{"Socks5", SFTP_PROXY_SOCKS5, "dante", {}},
                    RealProxy{"Socks5Login",
                              SFTP_PROXY_SOCKS5,
                              "microsocks",
                              {{"login", "erin"}, {"password", std::string(255, 'p')}}},
                    RealProxy{"Http", SFTP_PROXY_HTTP_BASIC, "tinyproxy", {}},
                    RealProxy{"HttpBasic",
                              SFTP_PROXY_HTTP_BASIC,
                              "tinyproxy",
                              {{"login", "erin"}, {"password", std::string(100, 'p')}}},
                    RealProxy{
                        "Ntlm",
                        SFTP_PROXY_HTTP_NTLM,
                        "squid",
                        {{"login", "OFFICE\\erin"}, {"password", "longer-than-fourteen-ü€ж"}}},
                    RealProxy{"NtlmSspi",
                              SFTP_PROXY_HTTP_NTLM_SSPI,
                              "squid",
                              {{"login", "OFFICE\\erin"}, {"password", "secret"}}}),
    testing::PrintToStringParamName());

TEST(Proxy, PlainHopSpeaksSshToTheProxyAddress) {
  const Peer server("openssh");
  Client client;
  client.Aim(server);
  UseProxy(client, SFTP_PROXY_RAW, server);
  Sftp_SetHostname(client, "never.looked.up.invalid");
  Sftp_SetPort(client, 1);
  Sftp_SetBlocking(client, 1);
  ASSERT_EQ(Sftp_Connect(client), SFTP_OK);
  ExpectRoundTrip(client, server);
}

TEST(Proxy, WrongCredentialsAreRefused) {
  const Peer server("openssh");
  const struct {
    const char* login;
    uint32_t type;
    const char* kind;
  } cases[] = {{"erin", SFTP_PROXY_SOCKS5, "microsocks"},
               {"erin", SFTP_PROXY_HTTP_BASIC, "tinyproxy"},
               {"OFFICE\\erin", SFTP_PROXY_HTTP_NTLM, "squid"},
               {"OFFICE\\erin", SFTP_PROXY_HTTP_NTLM_SSPI, "squid"}};
  const Peer logon("ntlm_logon", {{"login", "OFFICE\\erin"}, {"password", "wrong"}});
  for (const auto& [login, type, kind] : cases) {
    const Peer proxy(kind, {{"login", login}, {"password", "right"}});
    Client client;
    UseProxy(client, type, proxy, {{"login", login}, {"password", "wrong"}});
    EXPECT_EQ(client.Connect(server), SFTP_ERR_PROXY_REFUSED) << type;
    EXPECT_EQ(client.Trace(), "State(1) State(0) Connected(30041) Disconnected");
  }
}

TEST(Proxy, UnreachableServerIsRefusedAndUnreachableProxyHasItsOwnCode) {
  const Peer proxy("dante");
  const Peer nobody("closed_port");
  Client client;
  Sftp_SetPort(client, nobody.Port());
  for (uint32_t type : {SFTP_PROXY_SOCKS4, SFTP_PROXY_SOCKS5}) {
    UseProxy(client, type, proxy);
    EXPECT_EQ(ConnectNowhere(client), SFTP_ERR_PROXY_REFUSED) << type;
  }
  UseProxy(client, SFTP_PROXY_SOCKS5, nobody);
  EXPECT_EQ(ConnectNowhere(client), SFTP_ERR_CONNECTION_REFUSED);
  Sftp_SetProxyHostname(client, "no such proxy");
  EXPECT_EQ(ConnectNowhere(client), SFTP_ERR_HOST_NOT_FOUND);
}

TEST(Proxy, LastReplyCountsWhenTheCloseComesWithIt) {
  // More than one read of the SSH layer, ending in SSH_MSG_DISCONNECT with the reason 12.
  const std::string farewell =
      std::string(3000, '.') + "\r\nSSH-2.0-x\r\n\0\0\0\x14\6\1\0\0\0\x0C"s + std::string(14, '\0');
  const struct {
    uint32_t type;
    std::string reply;
    uint32_t result;
  } cases[] = {
      {SFTP_PROXY_SOCKS4, "", SFTP_ERR_PROXY_CLOSED},
      {SFTP_PROXY_SOCKS4A, "\0\x5A\0"s, SFTP_ERR_PROXY_CLOSED},
      {SFTP_PROXY_SOCKS5, "\5\0"s, SFTP_ERR_PROXY_CLOSED},
      {SFTP_PROXY_SOCKS5, "\5\xFF", SFTP_ERR_PROXY_CLOSED},
      {SFTP_PROXY_HTTP_BASIC, "HTTP/1.0 200 OK\r\n", SFTP_ERR_PROXY_CLOSED},
      {SFTP_PROXY_HTTP_BASIC, "HTTP/1.0 407 Who\r\n\r\n", SFTP_ERR_PROXY_REFUSED},
      {SFTP_PROXY_HTTP_NTLM, "HTTP/1.0 407 Who\r\nContent-Length: 9\r\n\r\n",
       SFTP_ERR_PROXY_REFUSED},
      {SFTP_PROXY_HTTP_BASIC, "HTTP/1.0 200 OK\r\n\r\n" + farewell, SFTP_ERR_DISCONNECT_BASE + 12},
      {SFTP_PROXY_HTTP_BASIC, "HTTP/1.0 2000 OK\r\n\r\n" + farewell, SFTP_ERR_PROXY_REFUSED},
      {SFTP_PROXY_HTTP_NTLM, "HTTP/1.1 2000\r\n\r\n" + farewell, SFTP_ERR_PROXY_REFUSED},
  };
  for (const auto& [type, reply, result] : cases) {
    for (int32_t rate : {0, 10'000}) {
      const Peer proxy("scripted_proxy", {{"reply", reply}, {"then", "close"}});
      Client client;
      UseProxy(client, type, proxy);
      Sftp_SetMaxTransferRate(client, rate);
      EXPECT_EQ(ConnectNowhere(client), result) << reply.substr(0, 40) << " at rate " << rate;
    }
  }
}

const std::string kChallenge =
    "HTTP/1.1 407 Who\r\nProxy-Authenticate: NTLM " + std::string(43, 'A') + "=\r\n";
const Values kNtlmAccount = {{"login", "OFFICE\\erin"}, {"password", "pw"}};

// What the protocols allow leads to the server through the tunnel; anything else is refused. The
// scripted tunnel sends the server's first packet with the reply, which Dropbear sends unasked.
TEST(Proxy, RepliesAreReadAsTheirProtocolsDefineThem) {
  const Peer server("dropbear");
  const std::string ok = "HTTP/1.1 200 OK\r\n\r\n";
  const std::string grant = std::string(6, '\0');  // The bound address and port.
  const struct {
    const char* name;
    uint32_t type;
    std::string first;
    std::string reply;
    uint32_t result;
  } cases[] = {
      {"interim reply", SFTP_PROXY_HTTP_BASIC, "", "HTTP/1.1 100 Continue\r\n\r\n" + ok, SFTP_OK},
      {"chunked refusal", SFTP_PROXY_HTTP_NTLM,
       kChallenge + "Transfer-Encoding: chunked\r\n\r\n13\r\n<p>HTTP/1.1 407</p>\r\n0\r\n\r\n", ok,
       SFTP_OK},
      {"SOCKS4 reply of version 4", SFTP_PROXY_SOCKS4, "", "\4\x5A" + grant,
       SFTP_ERR_PROXY_REFUSED},
      {"SOCKS5 replies of version 4", SFTP_PROXY_SOCKS5, "", "\4\0\4\0\0\1"s + grant,
       SFTP_ERR_PROXY_REFUSED},
      {"SOCKS5 address of unknown type", SFTP_PROXY_SOCKS5, "", "\5\0\5\0\0\2"s + grant,
       SFTP_ERR_PROXY_REFUSED},
  };
  for (const auto& [name, type, first, reply, result] : cases) {
    Values script = {{"reply", reply}, {"then", "tunnel"}, {"server_port", server["port"]}};
    if (!first.empty()) script["first"] = first;
    const Peer proxy("scripted_proxy", script);
    Client client;
    UseProxy(client, type, proxy, type == SFTP_PROXY_HTTP_NTLM ? kNtlmAccount : Values());
    Sftp_SetTimeout(client, 10);
    EXPECT_EQ(client.Connect(server), result) << name;
    EXPECT_EQ(client.Count("Connected"), 1u) << name;
  }
}

// However slowly a proxy sends its answer, it has to be whole within Timeout of its request, the
// body of a reply included, which may still come after the next request; a body without a length
// is passed over no further than it could still be told from the next reply. Each whole answer,
// the last 200 too, is a step of the connect: none of the pauses below of three seconds each is
// as long as Timeout, though two of them are.
TEST(Proxy, AnAnswerEndsWithinTimeoutOfItsRequest) {
  using namespace std::chrono_literals;
  constexpr int kTimeout = 5;
  const Peer server("dropbear");
  const std::string ok = "HTTP/1.1 200 OK\r\n\r\n";
  const std::string longBody = kChallenge + "Content-Length: 1000\r\n\r\n";
  const struct {
    const char* name;
    uint32_t type;
    Values script;
    uint32_t result;
  } cases[] = {
      {"silent", SFTP_PROXY_HTTP_BASIC, {{"reply", ""}, {"then", "listen"}}, SFTP_ERR_TIMEOUT},
      {"header by header",
       SFTP_PROXY_HTTP_BASIC,
       {{"reply", "HTTP/1.1 200 OK\r\n"},
        {"then", "repeat"},
        {"again", "Via: x\r\n"},
        {"every", "1"}},
       SFTP_ERR_TIMEOUT},
      {"body byte by byte",
       SFTP_PROXY_HTTP_NTLM,
       {{"reply", longBody}, {"then", "repeat"}, {"again", "x"}, {"every", "1"}},
       SFTP_ERR_TIMEOUT},
      // Timed from the first request, not from the second, which the head of the answer called for.
      {"late head, body after the next request",
       SFTP_PROXY_HTTP_NTLM,
       {{"first", longBody},
        {"pause", "3"},
        {"reply_pause", "0"},
        {"reply", ""},
        {"then", "repeat"},
        {"again", "x"},
        {"every", "0.5"}},
       SFTP_ERR_TIMEOUT},
      {"body without end",
       SFTP_PROXY_HTTP_NTLM,
       {{"reply", kChallenge + "\r\n"}, {"then", "repeat"}, {"again", std::string(65536, 'x')}},
       SFTP_ERR_PROXY_REFUSED},
      {"challenge, then 200",
       SFTP_PROXY_HTTP_NTLM,
       {{"first", kChallenge + "Content-Length: 0\r\n\r\n"},
        {"pause", "3"},
        {"reply", ok},
        {"then", "tunnel"}},
       SFTP_OK},
      {"200, then the server",
       SFTP_PROXY_HTTP_BASIC,
       {{"pause", "3"}, {"reply", ok}, {"then", "tunnel"}, {"greet_pause", "3"}},
       SFTP_OK},
  };
  for (auto [name, type, script, result] : cases) {
    script["server_port"] = server["port"];
    Peer proxy("scripted_proxy", script);
    Client client;
    client.Aim(server);
    UseProxy(client, type, proxy, kNtlmAccount);
    Sftp_SetTimeout(client, kTimeout);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Sftp_Connect(client), SFTP_OK) << name;
    // The watchdog: a proxy that is never cut off would keep this connect going.
    EXPECT_TRUE(PumpUntil([&] { return client.Count("Connected") > 0; }, 20s)) << name;
    const auto took = std::chrono::steady_clock::now() - start;
    if (result == SFTP_OK) {
      EXPECT_EQ(client.State(), SFTP_STATE_CONNECTED) << name << ": " << client.Trace();
    } else {
      EXPECT_EQ(client.Trace(),
                "State(1) State(0) Connected(" + std::to_string(result) + ") Disconnected")
          << name;
    }
    if (result == SFTP_ERR_TIMEOUT) {
      EXPECT_GE(took, std::chrono::seconds(kTimeout)) << name;
      EXPECT_LT(took, std::chrono::seconds(kTimeout) + 1500ms) << name;  // Checked once a second.
    } else if (result == SFTP_ERR_PROXY_REFUSED) {
      EXPECT_LT(took, 3s) << name;
    }
    // What the network can hold besides the little that was read.
    EXPECT_LT(std::stoull(proxy.Call("sent")["bytes"]), 16u << 20) << name;
  }
}

// Dropbear sends its KEXINIT without waiting for us. Several throttle ticks fall into the pause.
TEST(Proxy, RequestGoesOnceAndWhatComesWithTheReplyReachesSsh) {
  const Peer server("dropbear");
  const std::string request = "CONNECT h:22 HTTP/1.0\r\nHost: h\r\n\r\n";
  for (int32_t rate : {0, 10'000}) {
    Peer proxy("scripted_proxy",
               {{"pause", "0.35"},
                {"reply", "HTTP/1.1 200 OK\r\nVia: SSH-1.0-a\r\nX: SSH-1.0-b\r\n\r\n"},
                {"then", "tunnel"},
                {"server_port", server["port"]}});
    Client client;
    client.Aim(server);
    UseProxy(client, SFTP_PROXY_HTTP_BASIC, proxy);
    Sftp_SetHostname(client, "h");
    Sftp_SetPort(client, 22);
    Sftp_SetMaxTransferRate(client, rate);
    Sftp_SetBlocking(client, 1);
    EXPECT_EQ(Sftp_Connect(client), SFTP_OK) << rate;
    EXPECT_THAT(proxy.Call("heard")["bytes"], testing::StartsWith(request + "SSH-2.0-"));
  }
}

// A proxy that would rather have GSS-API takes what it is offered: nothing, or user and password.
TEST(Proxy, Socks5OffersOnlyTheMethodsItCanCarryOut) {
  const std::string connect = "\5\1\0\3\1h\0\x16"s;
  const struct {
    const char* login;
    std::string reply;
    std::string requests;
  } cases[] = {{"", "", "\5\1\0"s + connect}, {"u", "\1\0"s, "\5\2\0\2\1\1u\1p"s + connect}};
  for (const auto& [login, reply, requests] : cases) {
    Peer proxy("scripted_proxy", {{"prefers", "\1\2\0"s}, {"reply", reply}, {"then", "listen"}});
    Client client;
    UseProxy(client, SFTP_PROXY_SOCKS5, proxy,
             {{"login", login}, {"password", login[0] ? "p" : ""}});
    Sftp_SetHostname(client, "h");
    Sftp_SetLogin(client, "user");
    Sftp_SetPassword(client, "password");
    ASSERT_EQ(Sftp_Connect(client), SFTP_OK);
    const auto heard = [&] { return proxy.Call("heard")["bytes"]; };
    EXPECT_TRUE(
        PumpUntil([&] { return heard().size() >= requests.size() || client.State() == 0; }));
    EXPECT_EQ(heard(), requests) << login;
    EXPECT_EQ(client.Count("Connected"), 0u) << login;
  }
}

// Five bytes a tick: the login and the CONNECT request have to wait for later ticks.
TEST(Proxy, RequestsThatTheThrottleHoldsBackGoLaterInOrder) {
  const std::string requests = "\5\2\0\2\1\1u\1p\5\1\0\3\1h\0\x16"s;
  Peer proxy("scripted_proxy", {{"reply", "\5\2\1\0"s}, {"then", "listen"}});
  Client client;
  UseProxy(client, SFTP_PROXY_SOCKS5, proxy, {{"login", "u"}, {"password", "p"}});
  Sftp_SetMaxTransferRate(client, 50);
  Sftp_SetHostname(client, "h");
  Sftp_SetLogin(client, "user");
  Sftp_SetPassword(client, "password");
  ASSERT_EQ(Sftp_Connect(client), SFTP_OK);
  const auto heard = [&] { return proxy.Call("heard")["bytes"]; };
  EXPECT_TRUE(PumpUntil([&] { return heard().size() >= requests.size(); }));
  PumpFor(std::chrono::milliseconds(300));
  EXPECT_EQ(heard(), requests);
}

const std::string kBeyondAnsi = "\u043F\u0430\u0440\u043E\u043B\u044C";  // Not in code page 1252.

// A password that the ANSI code page cannot hold exactly is refused at Connect, never sent with
// default characters. On Linux that code page is UTF-8, which holds it, and the proxy takes it.
TEST(Proxy, PasswordBeyondTheAnsiCodePageIsNotAltered) {
  const Peer server("openssh");
  const Values account = {{"login", "erin"}, {"password", kBeyondAnsi}};
  const Peer proxy("microsocks", account);
  Client client;
  UseProxy(client, SFTP_PROXY_SOCKS5, proxy, account);
  EXPECT_EQ(client.Connect(server), kWindows ? SFTP_ERR_INVALID_SETTING : SFTP_OK);
  EXPECT_EQ(client.Count("Connected"), kWindows ? 0u : 1u) << client.Trace();
}

TEST(Proxy, UnusableSettingsFailAtOnce) {
  const Peer nobody("closed_port");
  const std::string tooLong(256, 'x');
  struct Case {
    uint32_t type;
    uint32_t (*set)(SftpHandle, const char*);
    std::string text;
  };
  std::vector<Case> cases = {{SFTP_PROXY_HTTP_BASIC, Sftp_SetHostname, "h:22 HTTP/1.0\r\nX: y"},
                             {SFTP_PROXY_SOCKS5, Sftp_SetProxyPassword, tooLong},
                             {SFTP_PROXY_SOCKS4A, Sftp_SetProxyLogin, std::string(1024, 'x')},
                             {SFTP_PROXY_SOCKS4, Sftp_SetHostname, "no such server"},
                             {SFTP_PROXY_SOCKS5, Sftp_SetProxyHostname, ""},
                             {SFTP_PROXY_RAW, Sftp_SetProxyHostname, ""},
                             {7, Sftp_SetHostname, "h"},
                             {9, Sftp_SetHostname, "h"}};
  if (kWindows) cases.push_back({SFTP_PROXY_HTTP_BASIC, Sftp_SetProxyPassword, kBeyondAnsi});
  for (const auto& [type, set, text] : cases) {
    Client client;
    client.Aim(nobody);
    Sftp_SetLogin(client, "user");
    Sftp_SetPassword(client, "password");
    UseProxy(client, type, nobody);
    set(client, text.c_str());
    EXPECT_EQ(Sftp_Connect(client), SFTP_ERR_INVALID_SETTING) << type << ' ' << text;
    EXPECT_EQ(client.State(), SFTP_STATE_DISCONNECTED);
    EXPECT_EQ(client.Count("Connected"), 0u);
  }
}

}  // namespace
}  // namespace kestorin::test
