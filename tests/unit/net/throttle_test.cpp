// The bandwidth limit, by itself and on a connection.
#include "tests/unit/net/probe.h"

namespace kestorin::test {
namespace {

TEST(Throttle, GivesATenthOfTheRatePerTickOrNoLimit) {
  constexpr size_t kWanted = 5'000;
  const std::pair<int32_t, size_t> cases[] = {
      {10'000, 1'000}, {19, 1}, {9, kWanted}, {0, kWanted}, {-15, kWanted}, {INT32_MIN, kWanted}};
  for (const auto& [rate, allowed] : cases) {
    Throttle throttle;
    throttle.SetRate(rate);
    EXPECT_EQ(throttle.Allowance(Throttle::kSend, kWanted), allowed) << rate;
  }
}

TEST(Throttle, SaturatesItsSavingsAndDropsThemWithoutGivingAnything) {
  constexpr int32_t kPerTick = 200'000'000;
  Throttle throttle;
  throttle.SetRate(10 * kPerTick);
  for (int i = 0; i < 15; ++i) throttle.Tick();
  EXPECT_EQ(throttle.Allowance(Throttle::kSend, SIZE_MAX), size_t{INT32_MAX});

  throttle.Spend(Throttle::kSend, INT32_MAX - 5);
  throttle.DropSavings();
  EXPECT_EQ(throttle.Allowance(Throttle::kSend, SIZE_MAX), 5u);
  EXPECT_EQ(throttle.Allowance(Throttle::kReceive, SIZE_MAX), size_t{kPerTick});
}

TEST(Throttle, PacesEachDirectionOfAConnection) {
  for (const bool sending : {true, false}) {
    Peer server = Script(sending ? "expect:50000" : "send:50000");
    const Clock::time_point start = Clock::now();
    auto probe = Probe::ConnectedTo(server, 100'000);
    if (sending) probe->Write(Pattern(50'000));
    ASSERT_TRUE(probe->AwaitClose());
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
    ASSERT_TRUE(PumpUntil([&] { return moved() > 10; }));
    EXPECT_LT(moved(), 1'000u);

    probe->SetMaxTransferRate(0);
    ASSERT_TRUE(probe->AwaitClose());
    EXPECT_EQ(probe->closeError, 0u);
    EXPECT_TRUE(probe->received == Pattern(sending ? 0 : 50'000));
  }
}

TEST(Throttle, ItsTicksAreNeitherTrafficNorEvents) {
  Peer server = Script("expect:1 send:1 drain");
  auto probe = Probe::ConnectedTo(server, 10'000);
  PumpFor(350ms);
  EXPECT_THAT(probe->events, ElementsAre("connect 0", "send"));
  EXPECT_FALSE(probe->TakeTraffic());

  probe->Write(Pattern(1));
  EXPECT_TRUE(probe->TakeTraffic());
  EXPECT_FALSE(probe->TakeTraffic());
  ASSERT_TRUE(PumpUntil([&] { return !probe->received.empty(); }));
  EXPECT_TRUE(probe->TakeTraffic());
}

}  // namespace
}  // namespace kestorin::test
