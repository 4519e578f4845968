// Connecting, moving bytes and closing, over real loopback connections.
#include "tests/unit/net/probe.h"

namespace kestorin::test {
namespace {

TEST(Address, ResolvesLiteralsAndNamesByFamily) {
  EXPECT_EQ(ResolveIPv4("192.0.2.7").value().bytes, (std::array<uint8_t, 16>{192, 0, 2, 7}));
  EXPECT_EQ(ResolveIPv4("localhost").value().bytes, (std::array<uint8_t, 16>{127, 0, 0, 1}));
  for (const char* host : {"", "::1", "255.255.255.255", "no..such..name"}) {
    EXPECT_FALSE(ResolveIPv4(host)) << host;
  }
  for (const char* host : {"", "127.0.0.1", "no..such..name"}) {
    EXPECT_FALSE(ResolveIPv6(host)) << host;
  }

  const LocalHost local = LookUpLocalHost();
  EXPECT_NE(local.name, "");
  EXPECT_EQ(ResolveIPv4(local.address).value_or(IpAddress{}).bytes,
            ResolveIPv4(local.name).value_or(IpAddress{}).bytes);
}

TEST(Connection, ConnectsOverBothFamilies) {
  for (const auto& [host, resolve] :
       {std::pair{"127.0.0.1", &ResolveIPv4}, {"::1", &ResolveIPv6}}) {
    Peer server("tcp_script", {{"script", "expect:5 send:3"}, {"host", host}});
    auto probe = Probe::Make();
    // Filled before the connection exists, so nothing can leave until the first OnSend flushes it.
    probe->unsent = Pattern(5);
    ASSERT_EQ(probe->ConnectAddress(resolve(host).value(), server.Port()), 0u);
    ASSERT_TRUE(probe->AwaitClose());
    EXPECT_THAT(probe->events, ElementsAre("connect 0", "send", "receive", "close"));
    EXPECT_EQ(probe->received, Pattern(3));
  }
}

TEST(Connection, ReportsAClosedPortAndRefusesAClosedSocket) {
  // The peer is a temporary that is gone at the end of this statement; only its port number is
  // kept.
  const int port = Script("").Port();
  const IpAddress loopback = ResolveIPv4("127.0.0.1").value();
  auto probe = Probe::Make();
  // Zero means only that the attempt has begun. The refusal comes later through OnConnect, as
  // 10061, which is WSAECONNREFUSED.
  ASSERT_EQ(probe->ConnectAddress(loopback, port), 0u);
  ASSERT_TRUE(PumpUntil([&] { return !probe->events.empty(); }));
  // Leaves time for a stray close or a second connect to show up after the failure.
  PumpFor(50ms);
  EXPECT_THAT(probe->events, ElementsAre("connect 10061"));

  probe->Close();
  EXPECT_EQ(probe->ConnectAddress(loopback, port), uint32_t{WSAENOTSOCK});
}

TEST(Connection, InvitesTheSenderBackWhenThereIsRoom) {
  constexpr size_t kSize = 24'000'000;  // More than the system buffers.
  Peer server = Script("pause expect:" + std::to_string(kSize));
  auto probe = Probe::ConnectedTo(server);
  probe->Write(Pattern(kSize));
  // Proves that Send has met a full buffer. If everything had fitted at once, the test would pass
  // without OnSend ever having to carry the rest.
  ASSERT_FALSE(probe->unsent.empty());
  server.Call("resume");
  ASSERT_TRUE(probe->AwaitClose());
  EXPECT_EQ(probe->closeError, 0u);
}

TEST(Connection, ClosesOnceAndAfterTheLastByte) {
  // With a readSize of 3, 2,000 bytes take at least 667 receives, the last of them for 2 bytes or
  // fewer. At a rate of 10,000 a tick allows 1,000 bytes, so 3,000 bytes use up exactly three
  // budgets.
  const struct {
    size_t size, readSize;
    int32_t rate;
  } cases[] = {{0, 129'000, 0},
               {5'000'000, 129'000, 0},
               {2'000, 3, 0},
               {2'000, 7, 10'000},
               {3'000, 129'000, 10'000} /* Ends on an empty budget. */};
  for (const auto& [size, readSize, rate] : cases) {
    SCOPED_TRACE(testing::Message() << size << " bytes by " << readSize << " at " << rate);
    Peer server = Script("pause send:" + std::to_string(size));
    auto probe = Probe::ConnectedTo(server, rate);
    probe->readSize = readSize;
    server.Call("resume");
    ASSERT_TRUE(probe->AwaitClose());
    EXPECT_TRUE(probe->received == Pattern(size));
    EXPECT_EQ(probe->closeError, 0u);

    probe->events.clear();
    probe->PostEvent(FD_CLOSE);
    PumpFor(20ms);
    EXPECT_THAT(probe->events, IsEmpty());
  }
}

TEST(Connection, KeepsACloseAndItsErrorForAReaderThatIsNotReadyWithoutSpinning) {
  Peer server = Script("pause send:100 drain");
  auto probe = Probe::ConnectedTo(server);
  // An empty buffer takes nothing, so the 100 bytes stay unread and the close has to wait behind
  // them.
  probe->readSize = 0;
  server.Call("resume");
  ASSERT_TRUE(PumpUntil([&] { return probe->events.back() == "receive"; }));
  probe->PostEvent(FD_CLOSE, WSAECONNABORTED);
  // PumpFor counts wake-ups, so a socket that kept reposting its pending read or close would soon
  // pass 30.
  EXPECT_LT(PumpFor(300ms), 30);
  EXPECT_FALSE(probe->closeError);

  // Two receives of at most 60 and 40 bytes now empty the socket, and only then may the stored
  // error arrive.
  probe->readSize = 60;
  ASSERT_TRUE(probe->AwaitClose());
  EXPECT_EQ(probe->received, Pattern(100));
  EXPECT_EQ(probe->closeError, uint32_t{WSAECONNABORTED});
}

TEST(Connection, ReportsAResetEvenWhenASendMeetsItFirst) {
  for (const int sends : {0, 3}) {
    Peer server = Script("pause reset");
    auto probe = Probe::ConnectedTo(server);
    server.Call("resume");
    server.Call("await_end");
    // One of these writes may be the first to meet the reset; OnClose must still report it.
    for (int i = 0; i < sends; ++i) probe->Write("a write that must not raise SIGPIPE");
    ASSERT_TRUE(probe->AwaitClose());
    if (kWindows && probe->closeError == 0u) continue;  // Wine's FD_CLOSE leaves the code out.
    EXPECT_EQ(probe->closeError, uint32_t{WSAECONNRESET}) << sends;
  }
}

TEST(Connection, SleepsWhileIdle) {
  Peer server = Script("send:10 drain");
  auto probe = Probe::ConnectedTo(server, 1'000);
  ASSERT_TRUE(PumpUntil([&] { return probe->received.size() == 10; }));
  // Ten ticks a second would wake the thread about five times in the 500 ms below, where two are
  // allowed, so lifting the limit has to stop the ticks too.
  probe->SetMaxTransferRate(0);
  PumpFor(200ms);

  const auto before = ThreadCpuTime();
  EXPECT_LE(PumpFor(500ms), 2);
  EXPECT_LT(ThreadCpuTime() - before, 50ms);
}

}  // namespace
}  // namespace kestorin::test
