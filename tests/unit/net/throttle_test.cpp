// The bandwidth limit, by itself and on a connection.
#include "tests/unit/net/probe.h"

namespace kestorin::test {
namespace {

TEST(Throttle, GivesATenthOfTheRatePerTickOrNoLimit) {
  constexpr size_t kWanted = 5'000;
  // The division drops the fraction: 19 gives 1, but 9 would give 0, and that counts as no limit
  // rather than as a standstill. Zero and negative rates are treated alike.
  const std::pair<int32_t, size_t> cases[] = {
      {10'000, 1'000}, {19, 1}, {9, kWanted}, {0, kWanted}, {-15, kWanted}, {INT32_MIN, kWanted}};
  for (const auto& [rate, allowed] : cases) {
    Throttle throttle;
    throttle.SetRate(rate);
    EXPECT_EQ(throttle.Allowance(Throttle::kSend, kWanted), allowed) << rate;
  }
}

// A budget that an idle spell could fill would let the next operation pass the limit at once.
TEST(Throttle, SavesNoMoreThanOneTickWhileIdle) {
  // For INT32_MAX a tick is worth 214,748,364 bytes, so 120 ticks added up would also overflow 32
  // bits.
  for (const int32_t rate : {100'000, INT32_MAX}) {
    const size_t perTick = rate / Throttle::kTicksPerSecond;
    Throttle throttle;
    throttle.SetRate(rate);
    for (int i = 0; i < 120; ++i) throttle.Tick();
    EXPECT_EQ(throttle.Allowance(Throttle::kSend, SIZE_MAX), perTick) << rate;
    EXPECT_EQ(throttle.Allowance(Throttle::kReceive, SIZE_MAX), perTick) << rate;

    throttle.Spend(Throttle::kSend, static_cast<int32_t>(perTick) - 5);
    EXPECT_EQ(throttle.Allowance(Throttle::kSend, SIZE_MAX), 5u);
    // The 5 bytes left over are not added to the new budget, which is perTick again and not
    // perTick + 5.
    throttle.Tick();
    EXPECT_EQ(throttle.Allowance(Throttle::kSend, SIZE_MAX), perTick);
  }
}

TEST(Throttle, PacesEachDirectionOfAConnection) {
  for (const bool sending : {true, false}) {
    Peer server = Script(sending ? "expect:50000" : "send:50000");
    const Clock::time_point start = Clock::now();
    auto probe = Probe::ConnectedTo(server, 100'000);
    if (sending) probe->Write(Pattern(50'000));
    ASSERT_TRUE(probe->AwaitClose());
    // At 10,000 bytes a tick, 50,000 bytes need five budgets. Four ticks span about 400 ms, and
    // the bound leaves some slack.
    EXPECT_GE(Clock::now() - start, 350ms);  // One budget at once, and four ticks.
    EXPECT_EQ(probe->closeError, 0u);
    EXPECT_TRUE(probe->received == Pattern(sending ? 0 : 50'000));
  }
}

TEST(Throttle, LosesNothingWhenSetAndLiftedDuringAConnection) {
  for (const bool sending : {true, false}) {
    Peer server = Script(sending ? "expect:50000" : "pause send:50000");
    auto probe = Probe::ConnectedTo(server);
    probe->SetMaxTransferRate(100);
    server.Call("resume");
    if (sending) probe->Write(Pattern(50'000));
    const auto moved = [&] {
      return sending ? 50'000 - probe->unsent.size() : probe->received.size();
    };
    // A rate of 100 is 10 bytes a tick, so more than 10 bytes means that a further budget has been
    // granted and used.
    ASSERT_TRUE(PumpUntil([&] { return moved() > 10; }));
    EXPECT_LT(moved(), 1'000u);

    // The transfer may be stalled on an empty budget at this moment. It must start again, or
    // AwaitClose runs into its 30-second limit.
    probe->SetMaxTransferRate(0);
    ASSERT_TRUE(probe->AwaitClose());
    EXPECT_EQ(probe->closeError, 0u);
    EXPECT_TRUE(probe->received == Pattern(sending ? 0 : 50'000));
  }
}

TEST(Throttle, ItsTicksAreNeitherTrafficNorEvents) {
  Peer server = Script("expect:1 send:1 drain");
  auto probe = Probe::ConnectedTo(server, 10'000);
  // About three ticks pass here, and neither the events nor TakeTraffic may show them.
  PumpFor(350ms);
  EXPECT_THAT(probe->events, ElementsAre("connect 0", "send"));
  EXPECT_FALSE(probe->TakeTraffic());

  probe->Write(Pattern(1));
  EXPECT_TRUE(probe->TakeTraffic());
  // Asking also resets the answer, so the same byte is not reported twice.
  EXPECT_FALSE(probe->TakeTraffic());
  ASSERT_TRUE(PumpUntil([&] { return !probe->received.empty(); }));
  EXPECT_TRUE(probe->TakeTraffic());
}

}  // namespace
}  // namespace kestorin::test
