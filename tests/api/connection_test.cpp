// The life of a connection: its events, its timers, the blocking wait, and a network that fails.
#include <gmock/gmock.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <tuple>

#include "tests/support/client.h"
#include "tests/support/folder.h"
#include "tests/support/relay.h"
#include "tests/support/scripted_server.h"

namespace kestorin::test {
namespace {

using namespace std::chrono_literals;
using testing::EndsWith;

constexpr char kConnectEvents[] =
    "State(1) HostFingerprint CryptoInformation State(3) Connected(0)";
const Values kSilent = {{"greet", "pass"}};
// The Winsock codes of a peer's orderly close and of a reset.
constexpr uint32_t kPeerClosed = 10101;
constexpr uint32_t kReset = 10054;

bool AwaitState(Client& client, uint32_t state) {
  return PumpUntil([&] { return client.State() == state; });
}

// The bounds of the tests below leave some room for a busy machine, and each fails a regression.
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Ends the test program when a test runs past its bound, so that a regression fails in bounded
// time even where a blocking call would never return.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : name_(testing::UnitTest::GetInstance()->current_test_info()->name()),
        thread_([this, limit] { Watch(limit); }) {}
  ~Watchdog() {
    {
      const std::lock_guard lock(mutex_);
      ended_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  void Watch(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    if (wake_.wait_for(lock, limit, [this] { return ended_; })) return;
    std::fprintf(stderr, "%s: still running after %d s\n", name_.c_str(),
                 static_cast<int>(limit.count()));
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
  }

  const std::string name_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool ended_ = false;
  std::thread thread_;
};

// When a wait ends, in seconds from its start or its last step: never before Timeout, and at the
// first tick of the once-a-second session timer after it, with room for a busy machine.
constexpr double kTickSlack = 0.25;
auto SecondsOfATimeout(int16_t timeout) {
  return testing::AllOf(testing::Ge(timeout), testing::Le(timeout + 1 + kTickSlack));
}

// An Abort that the server never answers ends the connection after a grace of two seconds.
constexpr double kLatestAfterAbort = 5;

// Blocking or not, the same events come and LastError ends up as the result.
class EitherMode : public testing::TestWithParam<bool> {
 protected:
  EitherMode() { Sftp_SetBlocking(client_, GetParam()); }

  uint32_t Connect(const Peer& server) {
    client_.Aim(server);
    return Connect();
  }

  uint32_t Connect() {
    const uint32_t result = Sftp_Connect(client_);
    if (GetParam() || result != SFTP_OK) return result;
    EXPECT_EQ(client_.State(), SFTP_STATE_CONNECTING);
    EXPECT_TRUE(PumpUntil([&] { return client_.State() != SFTP_STATE_CONNECTING; }));
    return client_.Get(Sftp_GetLastError);
  }

  Client client_;
};

TEST_P(EitherMode, ConnectsDisconnectsAndConnectsAgain) {
  for (const char* kind : {"openssh", "dropbear", "asyncssh"}) {
    const Peer server(kind);
    client_.events.clear();
    ASSERT_EQ(Connect(server), SFTP_OK) << kind;
    EXPECT_THAT(client_.Text(Sftp_GetExtensions), testing::StartsWith("sftp 3"));
    EXPECT_EQ(Sftp_Disconnect(client_), SFTP_OK);
    EXPECT_EQ(Sftp_Disconnect(client_), SFTP_OK);
    EXPECT_EQ(client_.Trace(), std::string(kConnectEvents) + " State(0) Disconnected");
  }
}

TEST_P(EitherMode, ConnectsByNameAndOverIpv6) {
  const Peer server("openssh"), server6("openssh", {{"host", "::1"}});
  client_.Aim(server);
  Sftp_SetHostname(client_, "localhost");
  EXPECT_EQ(Connect(), SFTP_OK);
  Sftp_Disconnect(client_);

  Sftp_SetUseIPv6(client_, 1);
  for (const Peer* peer : {&server6, &server}) {
    EXPECT_EQ(Connect(*peer), SFTP_OK);
    Sftp_Disconnect(client_);
  }
}

TEST_P(EitherMode, AClosedPortIsRefused) {
  Sftp_SetLogin(client_, "a");
  Sftp_SetPassword(client_, "b");
  EXPECT_EQ(Connect(Peer("closed_port")), SFTP_ERR_CONNECTION_REFUSED);
  EXPECT_EQ(client_.Trace(), "State(1) State(0) Connected(10061) Disconnected");
  EXPECT_EQ(client_.Last("Connected").texts[0],
            "The requested connection has been refused by the remote host.");
}

TEST_P(EitherMode, AnUnknownHostFailsAtOnce) {
  client_.Aim(ScriptedServer());
  Sftp_SetHostname(client_, "no..such..host");  // Malformed, so that no name server is asked.
  EXPECT_EQ(Sftp_Connect(client_), SFTP_ERR_HOST_NOT_FOUND);
  EXPECT_EQ(client_.Trace(), "State(1) State(0)");
}

// Each way in which a server can end the attempt: the code is the result, LastError and
// Connected's.
TEST_P(EitherMode, EveryEndOfAnAttemptRaisesConnected) {
  const std::tuple<const char*, const char*, uint32_t, const char*> kEnds[] = {
      {"greet", "hang_up()", kPeerClosed, "Socket has been disconnected."},
      {"subsystem", "send(DISCONNECT, 11, '', '')", 33011, "Disconnect: By application."},
      {"version", "send(CHANNEL_CLOSE, 0)", kPeerClosed, "Socket has been disconnected."},
  };
  for (const auto& [step, script, code, text] : kEnds) {
    SCOPED_TRACE(script);
    client_.events.clear();
    EXPECT_EQ(Connect(ScriptedServer({{step, script}})), code);
    EXPECT_EQ(client_.Get(Sftp_GetLastError), code);
    EXPECT_THAT(client_.Trace(),
                EndsWith("State(0) Connected(" + std::to_string(code) + ") Disconnected"));
    EXPECT_EQ(client_.Last("Connected").texts[0], text);
  }
}

// The server's grace time runs out while the application looks at the host key.
TEST_P(EitherMode, AServerThatGivesUpDuringTheHandshakeFailsTheAttempt) {
  const Peer server("openssh", {{"config", "LoginGraceTime 2"}});
  client_.on.HostFingerprint = [](auto...) { std::this_thread::sleep_for(3s); };
  const uint32_t result = Connect(server);
  EXPECT_NE(result, SFTP_OK);
  EXPECT_EQ(client_.Get(Sftp_GetLastError), result);
  EXPECT_EQ(client_.Count("HostFingerprint"), 1u);
  EXPECT_THAT(client_.Trace(),
              EndsWith("State(0) Connected(" + std::to_string(result) + ") Disconnected"));
}

TEST_P(EitherMode, ASilentServerTimesOutAlsoUnderARateLimit) {
  const ScriptedServer server(kSilent);
  Sftp_SetTimeout(client_, 2);
  Sftp_SetMaxTransferRate(client_, GetParam() ? 10000 : 0);
  EXPECT_EQ(Connect(server), SFTP_ERR_TIMEOUT);
  EXPECT_EQ(client_.Trace(), "State(1) State(0) Connected(1460) Disconnected");
  EXPECT_EQ(client_.Get(Sftp_GetLastError), SFTP_ERR_TIMEOUT);
}

// Keep-alives, banners, and whatever else a server sends unasked, take the handshake or the login
// no step further: only the first EXT_INFO follows the exchange, and a subsystem is accepted once.
TEST_P(EitherMode, AHandshakeThatStopsTimesOutDespiteTheServersChatter) {
  constexpr int16_t kTimeout = 3;
  const std::pair<const char*, const char*> kStops[] = {
      {"authenticate",
       "for _ in range(60): send(IGNORE, ''); send(DEBUG, False, 'x', ''); "
       "send(GLOBAL_REQUEST, 'keepalive@openssh.com', True); send(EXT_INFO, 0); "
       "send(GSSAPI_ERROR, 0, 0, 'x', ''); pause(1)"},
      {"authenticate", "for _ in range(60): send(USERAUTH_BANNER, 'x', ''); pause(1)"},
      {"subsystem",
       "for _ in range(60): send(WINDOW_ADJUST, 0, 1000); "
       "send(CHANNEL_REQUEST, 0, 'keepalive@openssh.com', True); pause(1)"},
      {"version", "for _ in range(60): send(CHANNEL_SUCCESS, 0); pause(1)"},
  };
  Sftp_SetTimeout(client_, kTimeout);
  for (const auto& [step, script] : kStops) {
    SCOPED_TRACE(script);
    const ScriptedServer server({{step, script}});
    const Watchdog watchdog(std::chrono::seconds(kTimeout + 20));
    client_.events.clear();
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Connect(server), SFTP_ERR_TIMEOUT);
    EXPECT_THAT(SecondsSince(start), SecondsOfATimeout(kTimeout));
    EXPECT_THAT(client_.Trace(), EndsWith("State(0) Connected(1460) Disconnected"));
  }
}

TEST_P(EitherMode, DisconnectEndsTheRunningOperation) {
  const ScriptedServer server({{"answer", "pass"}});
  ASSERT_EQ(Connect(server), SFTP_OK);
  client_.events.clear();
  client_.on.StateChange = [&](uint32_t) { Sftp_Disconnect(client_); };
  EXPECT_EQ(client_.Await(Sftp_MakeDir(client_, "a")), SFTP_ERR_DISCONNECTED);
  EXPECT_EQ(client_.Trace(), "State(6) State(0) Done(30027) Disconnected");
  EXPECT_EQ(client_.Last("Done").texts[0], "Component was busy and got disconnected.");
}

// The operation has ended, but its Done has yet to come when the application disconnects.
TEST_P(EitherMode, DoneComesBeforeDisconnected) {
  const Peer server("openssh");
  for (const std::string event : {"ListItem", "StateChange"}) {
    SCOPED_TRACE(event);
    ASSERT_EQ(Connect(server), SFTP_OK);
    client_.events.clear();
    client_.on.Any = [&](const Event& raised) {
      if (raised.name == event && client_.State() == SFTP_STATE_CONNECTED) Sftp_Disconnect(client_);
    };
    EXPECT_EQ(client_.Await(Sftp_RealPath(client_, ".")), SFTP_OK);
    const std::string listed = event == "ListItem" ? "ListItem " : "";
    EXPECT_EQ(client_.Trace(), "State(6) State(3) " + listed + "State(0) Done(0) Disconnected");
    client_.on.Any = nullptr;
  }
}

// Disconnect inside the attempt is told like any other end of it.
TEST_P(EitherMode, DisconnectEndsTheAttempt) {
  const ScriptedServer server;
  client_.on.HostFingerprint = [&](auto...) { Sftp_Disconnect(client_); };
  EXPECT_EQ(Connect(server), SFTP_ERR_CONNECT_ABORTED);
  EXPECT_EQ(client_.Trace(), "State(1) HostFingerprint State(0) Connected(30033) Disconnected");
}

TEST_P(EitherMode, AMethodMayBeCalledFromConnected) {
  const ScriptedServer server;
  uint32_t result = SFTP_ERR_FAIL;
  client_.on.Connected = [&](auto...) { result = Sftp_MakeDir(client_, "a"); };
  ASSERT_EQ(Connect(server), SFTP_OK);
  EXPECT_EQ(client_.Await(result), SFTP_OK);
  EXPECT_THAT(client_.Trace(), EndsWith("Connected(0) State(6) State(3) Done(0)"));
}

TEST_P(EitherMode, DisconnectedMayConnectAgain) {
  const ScriptedServer server({{"answer", "hang_up()"}});
  ASSERT_EQ(Connect(server), SFTP_OK);
  client_.on.Disconnected = [&] { EXPECT_EQ(Sftp_Connect(client_), SFTP_OK); };
  Sftp_MakeDir(client_, "a");
  ASSERT_TRUE(PumpUntil([&] { return client_.Count("Connected") == 2; }));
  EXPECT_THAT(client_.Trace(), EndsWith(std::string("Disconnected ") + kConnectEvents));
}

// The server's NEWKEYS and its close are both waiting while the callback pumps.
TEST_P(EitherMode, NothingIsActedOnWhileTheUserLooksAtTheFingerprint) {
  const ScriptedServer server({{"new_keys", "pause(); usual(); send(DISCONNECT, 11, '', '')"}});
  client_.on.HostFingerprint = [&](auto...) {
    PumpFor(500ms);
    EXPECT_EQ(client_.Trace(), "State(1) HostFingerprint");
  };
  EXPECT_EQ(Connect(server), 33011u);
}

INSTANTIATE_TEST_SUITE_P(, EitherMode, testing::Bool(),
                         [](const auto& test) { return test.param ? "Blocking" : "Events"; });

TEST(Connect, ChecksItsSettingsFirst) {
  const std::pair<std::function<void(SftpHandle)>, uint32_t> kCases[] = {
      {[](auto sftp) { Sftp_SetEncryption(sftp, SFTP_ENCRYPTION_DES); }, SFTP_ERR_SINGLE_DES},
      {[](auto sftp) { Sftp_SetLogin(sftp, ""); }, SFTP_ERR_NO_CREDENTIALS},
      {[](auto sftp) { Sftp_SetPassword(sftp, ""); }, SFTP_ERR_NO_CREDENTIALS},
      {[](auto sftp) { Sftp_SetAuthentication(sftp, SFTP_AUTH_PUBLIC_KEY); },
       SFTP_ERR_NO_CREDENTIALS},
      {[](auto sftp) { Sftp_SetAuthentication(sftp, SFTP_AUTH_KEY_AND_PASSWORD); },
       SFTP_ERR_NO_CREDENTIALS},
      {[](auto sftp) { Sftp_SetHostname(sftp, ""); }, SFTP_ERR_NO_HOSTNAME},
      {[](auto sftp) {
         Sftp_SetUseIPv6(sftp, 1);
         Sftp_SetProxyType(sftp, SFTP_PROXY_SOCKS5);
       },
       SFTP_ERR_IPV6_WITH_PROXY},
  };
  const ScriptedServer server;
  for (const auto& [spoil, result] : kCases) {
    Client client;
    client.Aim(server);
    spoil(client);
    EXPECT_EQ(Sftp_Connect(client), result);
    EXPECT_EQ(client.Get(Sftp_GetLastError), result);
    EXPECT_EQ(client.Trace(), "");
  }
}

TEST(Connect, WhatTheConnectionDependsOnCannotChangeUnderIt) {
  const ScriptedServer server;
  Client client(server);
  EXPECT_EQ(Sftp_Connect(client), SFTP_ERR_ALREADY_CONNECTED);
  EXPECT_EQ(Sftp_SetHostname(client, "other"), SFTP_ERR_HOSTNAME_IN_USE);
  EXPECT_EQ(Sftp_SetPort(client, 1), SFTP_ERR_PORT_IN_USE);
  EXPECT_EQ(Sftp_SetCompression(client, 0), SFTP_ERR_COMPRESSION_IN_USE);
  EXPECT_EQ(Sftp_SetFIPS(client, ""), SFTP_ERR_FIPS_IN_USE);
  EXPECT_EQ(client.Text(Sftp_GetHostname), "127.0.0.1");
  EXPECT_EQ(Sftp_MakeDir(client, "a"), SFTP_OK);
  EXPECT_EQ(client.Get(Sftp_GetLastError), SFTP_OK);
}

TEST(Connect, WorksWithoutAnyCallback) {
  ScriptedServer server;
  const SftpHandle sftp = Sftp_Create(nullptr);
  Sftp_SetHostname(sftp, "127.0.0.1");
  Sftp_SetPort(sftp, 0x10000 + server.Port());  // Only the low 16 bits count.
  Sftp_SetLogin(sftp, "tester");
  Sftp_SetPassword(sftp, "secret");
  Sftp_SetBlocking(sftp, 1);
  EXPECT_EQ(Sftp_Connect(sftp), SFTP_OK);
  EXPECT_EQ(Sftp_MakeDir(sftp, "a"), SFTP_OK);
  Sftp_Destroy(sftp);
  EXPECT_THAT(server.HeardInAll(), EndsWith("CHANNEL_DATA(18)"));
}

TEST(Timers, KeepAlivesHoldAnIdleSessionOpen) {
  ScriptedServer server;
  Client client(server);
  Sftp_SetKeepAlives(client, 1);
  Sftp_SetTimeout(client, 2);
  EXPECT_TRUE(PumpUntil([&] { return server.Heard().ends_with("IGNORE IGNORE IGNORE"); }));
  EXPECT_EQ(client.Trace(), "");

  Sftp_SetKeepAlives(client, -1);
  EXPECT_TRUE(AwaitState(client, SFTP_STATE_DISCONNECTED));
  EXPECT_EQ(client.Trace(), "State(0) Disconnected");
  EXPECT_EQ(client.Get(Sftp_GetLastError), SFTP_ERR_TIMEOUT);
}

TEST(Timers, ANegativeTimeoutEndsAtTheFirstTick) {
  Client client;
  Sftp_SetTimeout(client, -1);
  EXPECT_EQ(client.Connect(ScriptedServer(kSilent)), SFTP_ERR_TIMEOUT);
}

TEST(Blocking, ACallbackMayTurnItOff) {
  const ScriptedServer server({{"answer", "rekey()"}});
  Client client(server);
  client.on.HostFingerprint = [&](auto...) { Sftp_SetBlocking(client, 0); };
  EXPECT_EQ(Sftp_MakeDir(client, "a"), SFTP_OK);
  EXPECT_EQ(client.Trace(), "State(6) HostFingerprint");
}

TEST(Blocking, ServesTheThreadsOtherComponentsToo) {
  const ScriptedServer quick, slow({{"answer", "pause(1); usual()"}});
  Client waiting(slow), other(quick);
  Sftp_SetBlocking(other, 0);
  ASSERT_EQ(Sftp_MakeDir(other, "a"), SFTP_OK);
  for (int tries = 0; tries < 30 && other.Count("Done") == 0; ++tries) Sftp_MakeDir(waiting, "b");
  EXPECT_EQ(other.Trace(), "State(6) State(3) Done(0)");
}

// A real server behind a relay that the test can make fail.
class Network : public testing::Test {
 protected:
  Network() { Folder(server_["root"]).Write("file", RandomBytes(300000)); }

  Peer Relay(Values options = {}) {
    options["port"] = server_["port"];
    return Peer("tcp_relay", options);
  }

  uint32_t Connect(Client& client, const Peer& relay) {
    client.Aim(server_);
    const uint32_t result = client.Connect(relay);
    client.events.clear();
    return result;
  }

  uint32_t Download(Client& client) {
    client.table.Progress = nullptr;
    return Sftp_GetFile(client, local_.Local("file").c_str(), "file");
  }

  const Peer server_{"openssh"};
  const Scratch local_;
};

TEST_F(Network, BytesMayArriveOneByOne) {
  const Peer relay = Relay({{"piece", "1"}});
  Client client;
  ASSERT_EQ(Connect(client, relay), SFTP_OK);
  EXPECT_EQ(Sftp_ListDir(client, "."), SFTP_OK);
}

TEST_F(Network, AFlippedBitIsNoticedUnderEachKindOfProtection) {
  const std::pair<const char*, const char*> kSuites[] = {
      {"aes128-ctr", "hmac-sha2-256"},
      {"aes128-ctr", "hmac-sha2-256-etm@openssh.com"},
      {"aes128-gcm@openssh.com", "hmac-sha1"},
      {"chacha20-poly1305@openssh.com", "hmac-sha1"}};
  for (const auto& [cipher, mac] : kSuites) {
    SCOPED_TRACE(std::string(cipher) + ' ' + mac);
    Peer relay = Relay();
    Client client;
    Sftp_SetEncryptionList(client, cipher);
    Sftp_SetHMacList(client, mac);
    ASSERT_EQ(Connect(client, relay), SFTP_OK);
    relay.Call("arm", {{"fault", "flip"}, {"after", "10000"}});
    EXPECT_NE(Download(client), SFTP_OK);
    EXPECT_EQ(client.Trace(), "State(4) State(0) Connected(30011) Done(30011) Disconnected");
  }
}

// The code says why, except for a close in good order, which has no reason to give.
TEST_F(Network, ALostConnectionEndsTheOperationWithItsCause) {
  const std::pair<std::string, uint32_t> kFaults[] = {
      {"cut", SFTP_ERR_DISCONNECTED},
      {"reset",
       kWindows ? uint32_t{SFTP_ERR_DISCONNECTED} : kReset},  // Wine reports a reset as a close.
      {"stall", SFTP_ERR_TIMEOUT},
  };
  constexpr int16_t kTimeout = 2;
  for (const auto& [fault, code] : kFaults) {
    SCOPED_TRACE(fault);
    const Watchdog watchdog(30s);
    Peer relay = Relay();
    Client client;
    Sftp_SetMaxTransferRate(client, 1000000);  // Its timer must not count as traffic.
    ASSERT_EQ(Connect(client, relay), SFTP_OK);
    if (fault == "stall") Sftp_SetTimeout(client, kTimeout);
    relay.Call("arm", {{"fault", fault}, {"after", "100000"}});
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Download(client), code);
    if (fault == "stall") {
      EXPECT_THAT(SecondsSince(start), SecondsOfATimeout(kTimeout));
    }
    EXPECT_EQ(client.Get(Sftp_GetLastError), code);
    EXPECT_EQ(client.Trace(), "State(4) State(0) Done(" + std::to_string(code) + ") Disconnected");
  }
}

// An OpenSSH server that stops in the middle of a download, as on a machine that hangs.
class FrozenServer : public testing::TestWithParam<bool> {
 protected:
  FrozenServer() {
    Folder(server_["root"]).Write("file", RandomBytes(4'000'000));  // Far more than a window.
    EXPECT_EQ(client_.Connect(server_), SFTP_OK);
    Sftp_SetBlocking(client_, GetParam());
    client_.events.clear();
  }

  // `then` runs in the first Progress, after the server has stopped.
  uint32_t Download(const std::function<void()>& then = [] {}) {
    client_.on.Progress = [this, then](uint64_t, uint64_t) {
      if (std::exchange(frozen_, true)) return;
      server_.Call("freeze");
      frozenAt_ = Clock::now();
      then();
    };
    return client_.Await(Sftp_GetFile(client_, local_.Local("file").c_str(), "file"));
  }

  Peer server_{"openssh"};
  const Scratch local_;
  Client client_;
  bool frozen_ = false;
  Clock::time_point frozenAt_;
};
INSTANTIATE_TEST_SUITE_P(, FrozenServer, testing::Bool(),
                         [](const auto& test) { return test.param ? "Blocking" : "Events"; });

// Our keep-alives draw no answer, so they cannot stand for one.
TEST_P(FrozenServer, TimesOutDespiteKeepAlives) {
  constexpr int16_t kTimeout = 3;
  const Watchdog watchdog(std::chrono::seconds(kTimeout + 20));
  Sftp_SetTimeout(client_, kTimeout);
  Sftp_SetKeepAlives(client_, 1);
  EXPECT_EQ(Download(), SFTP_ERR_TIMEOUT);
  EXPECT_THAT(SecondsSince(frozenAt_), SecondsOfATimeout(kTimeout));
  EXPECT_EQ(client_.Get(Sftp_GetLastError), SFTP_ERR_TIMEOUT);
  EXPECT_THAT(client_.Trace(), EndsWith("Progress State(0) Done(1460) Disconnected"));
}

TEST_P(FrozenServer, AbortEndsTheOperationWithoutATimeout) {
  const Watchdog watchdog(20s);
  Sftp_SetTimeout(client_, 0);
  EXPECT_EQ(Download([&] { Sftp_Abort(client_); }), SFTP_ERR_ABORTED);
  EXPECT_LE(SecondsSince(frozenAt_), kLatestAfterAbort);
  EXPECT_EQ(client_.Get(Sftp_GetLastError), SFTP_ERR_ABORTED);
  EXPECT_THAT(client_.Trace(), EndsWith("State(0) Done(30037) Disconnected"));
}

// OpenSSH as many production servers run it, sending keep-alives every second, in front of an SFTP
// program that stops answering in the middle of a transfer: stuck on its disk, or sending now and
// then a reply to no request, whole or in pieces. None of it is an answer to what we wait for.
class StalledProgram : public testing::TestWithParam<bool> {
 protected:
  StalledProgram() {
    const std::string bytes = RandomBytes(4'000'000);  // Far more than a window.
    Folder(server_["root"]).Write("file", bytes);
    local_.Write("file", bytes);
  }

  Peer server_{"relay", {{"config", "ClientAliveInterval 1"}}};
  const Scratch local_;
};
INSTANTIATE_TEST_SUITE_P(, StalledProgram, testing::Bool(),
                         [](const auto& test) { return test.param ? "Blocking" : "Events"; });

TEST_P(StalledProgram, TimesOutDespiteTheServersKeepAlives) {
  constexpr int16_t kTimeout = 4;
  for (const std::string rule :
       {"READ 4 stall", "READ 4 stray", "READ 4 stray 4", "WRITE 4 stall"}) {
    SCOPED_TRACE(rule);
    const Watchdog watchdog(std::chrono::seconds(kTimeout + 20));
    Client client;
    ASSERT_EQ(client.Connect(server_), SFTP_OK);
    Sftp_SetBlocking(client, GetParam());
    Sftp_SetTimeout(client, kTimeout);
    relay::SetRules(server_, rule);
    Clock::time_point lastProgress = Clock::now();
    client.on.Progress = [&](uint64_t, uint64_t) { lastProgress = Clock::now(); };
    client.events.clear();
    const bool upload = rule.starts_with("WRITE");
    const uint32_t started = upload ? Sftp_PutFile(client, local_.Local("file").c_str(), "up")
                                    : Sftp_GetFile(client, local_.Local("down").c_str(), "file");
    EXPECT_EQ(client.Await(started), SFTP_ERR_TIMEOUT);
    EXPECT_THAT(SecondsSince(lastProgress), SecondsOfATimeout(kTimeout));
    EXPECT_THAT(client.Trace(), EndsWith("Progress State(0) Done(1460) Disconnected"));
  }
}

// The session timer ticks on its own, whatever the time at which a call begins; the wait is timed
// from the call all the same.
TEST_P(StalledProgram, EndsAWaitTimeoutAfterItsCallWhateverTheIdleTimeBefore) {
  const std::pair<int16_t, std::chrono::milliseconds> kCases[] = {
      {4, 400ms}, {4, 1500ms}, {4, 2600ms}, {4, 3700ms}, {1, 400ms}, {1, 900ms}};
  for (const auto& [timeout, idle] : kCases) {
    SCOPED_TRACE(testing::Message() << "Timeout " << timeout << " after " << idle.count() << " ms");
    const Watchdog watchdog(std::chrono::seconds(timeout + 20));
    Client client;
    Sftp_SetTimeout(client, timeout);
    ASSERT_EQ(client.Connect(server_), SFTP_OK);
    Sftp_SetBlocking(client, GetParam());
    relay::SetRules(server_, "STAT 1 stall");
    PumpFor(idle);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(client.Await(Sftp_GetFile(client, local_.Local("down").c_str(), "file")),
              SFTP_ERR_TIMEOUT);
    EXPECT_THAT(SecondsSince(start), SecondsOfATimeout(timeout));
  }
}

// Each reply comes 1.2 s after its request, and so after the reply before: never as late as
// Timeout 2, though two ticks of the session timer may pass between two replies.
TEST_P(StalledProgram, RepliesThatAreLateButWithinTimeoutCompleteATransfer) {
  const Watchdog watchdog(120s);
  const Folder remote(server_["root"]);
  const std::string bytes = RandomBytes(200'000);
  remote.Write("late", bytes);
  local_.Write("late", bytes);
  Client client;
  Sftp_SetTimeout(client, 2);
  ASSERT_EQ(client.Connect(server_), SFTP_OK);
  Sftp_SetBlocking(client, GetParam());
  relay::SetRules(server_, "* * late 1.2");
  EXPECT_EQ(client.Await(Sftp_GetFile(client, local_.Local("down").c_str(), "late")), SFTP_OK);
  EXPECT_TRUE(local_.Holds("down", bytes));
  EXPECT_EQ(client.Await(Sftp_PutFile(client, local_.Local("late").c_str(), "up")), SFTP_OK);
  EXPECT_TRUE(remote.Holds("up", bytes));
}

// Each step of the handshake and the login starts the wait for the next one again.
TEST(Timers, AHandshakeOfSlowStepsSucceeds) {
  Values script;
  for (const char* step : {"greet", "reply", "accept_service", "authenticate", "open_channel",
                           "subsystem", "version"}) {
    script[step] = "pause(1.2); usual()";
  }
  const ScriptedServer server(script);
  const Watchdog watchdog(40s);
  Client client;
  Sftp_SetTimeout(client, 3);
  EXPECT_EQ(client.Connect(server), SFTP_OK);
}

// Our own rate limit may keep a request or its reply from moving for longer than Timeout: that is
// no silence of the server's. At 10,000 bytes a second one READ or WRITE takes over three.
TEST(Timers, ASlowButLiveTransferNeverTimesOut) {
  const std::pair<int32_t, size_t> kCases[] = {{500'000, 1'500'000}, {10'000, 40'000}};
  const Peer server("openssh");
  const Folder remote(server["root"]);
  const Scratch local;
  for (const auto& [rate, size] : kCases) {
    const std::string bytes = RandomBytes(size, rate);
    for (const bool upload : {true, false}) {
      SCOPED_TRACE(std::to_string(rate) + (upload ? " up" : " down"));
      const Watchdog watchdog(30s);
      const char* name = upload ? "up" : "down";
      (upload ? local : remote).Write(name, bytes);
      Client client(server);
      Sftp_SetTimeout(client, 2);
      Sftp_SetMaxTransferRate(client, rate);
      const auto method = upload ? Sftp_PutFile : Sftp_GetFile;
      EXPECT_EQ(method(client, local.Local(name).c_str(), name), SFTP_OK);
      EXPECT_TRUE((upload ? remote : local).Holds(name, bytes));
    }
  }
  // So may a slow link: one 32,768-byte DATA reply takes about four seconds at 8 KiB a second.
  const Watchdog watchdog(40s);
  const std::string bytes = RandomBytes(40'000, 8);
  remote.Write("slow", bytes);
  const Peer link("tcp_relay", {{"port", server["port"]}, {"piece", "2048"}, {"pause", "0.25"}});
  Client client;
  client.Aim(server);
  Sftp_SetTimeout(client, 2);
  ASSERT_EQ(client.Connect(link), SFTP_OK);
  EXPECT_EQ(Sftp_GetFile(client, local.Local("slow").c_str(), "slow"), SFTP_OK);
  EXPECT_TRUE(local.Holds("slow", bytes));
}

// A user may look at the host key, or read the algorithms, for longer than Timeout, and an
// application may take long over an event of a transfer: that is no silence of the server's.
TEST(Timers, TheApplicationsTimeInItsEventsIsNoSilence) {
  const Peer server("openssh");
  const Folder remote(server["root"]);
  const std::string bytes = RandomBytes(100'000);
  remote.Write("file", bytes);
  const Watchdog watchdog(40s);
  const Scratch local;
  Client client;
  Sftp_SetTimeout(client, 2);
  const auto dwell = [](auto...) { std::this_thread::sleep_for(3s); };
  client.on.HostFingerprint = dwell;
  client.on.CryptoInformation = dwell;
  ASSERT_EQ(client.Connect(server), SFTP_OK);
  bool first = true;
  client.on.Progress = [&](auto...) {
    if (std::exchange(first, false)) std::this_thread::sleep_for(3s);
  };
  EXPECT_EQ(Sftp_GetFile(client, local.Local("file").c_str(), "file"), SFTP_OK);
  EXPECT_TRUE(local.Holds("file", bytes));
}

// Between its items a walk waits for the application, which may take longer than Timeout; an Abort
// meanwhile is for the walk's next step, not one that the server is late to answer.
TEST(Timers, AWalkWaitsForTheApplicationBetweenItems) {
  const Peer server("openssh");
  const Folder remote(server["root"]);
  for (const char* name : {"a", "b", "c"}) remote.Write(std::string("tree/") + name, name);
  for (const bool abort : {false, true}) {
    SCOPED_TRACE(abort ? "with an Abort" : "without an Abort");
    const Watchdog watchdog(30s);
    const Scratch local;
    Client client(server);
    Sftp_SetTimeout(client, 2);
    Sftp_SetKeepAlives(client, 1);
    int items = 0;
    client.on.LoopItem = [&](auto...) {
      if (++items != 2) return;
      if (abort) Sftp_Abort(client);
      PumpFor(3500ms);
    };
    EXPECT_EQ(Sftp_GetFiles(client, local.Local().c_str(), "tree", 0),
              abort ? SFTP_ERR_ABORTED : SFTP_OK);
    EXPECT_EQ(client.State(), SFTP_STATE_CONNECTED);
    EXPECT_EQ(client.Count("Disconnected"), 0u);
    if (!abort) {
      EXPECT_THAT(local.List(), testing::ElementsAre("a", "b", "c"));
    }
  }
}

}  // namespace
}  // namespace kestorin::test
