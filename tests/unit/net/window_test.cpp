// The socket's window: holds, the socket's life inside its own handlers, threads, message loops.
#include <filesystem>
#include <fstream>
#include <future>
#include <set>

#include "tests/unit/net/probe.h"

namespace kestorin::test {
namespace {

using Hold = CqelWinSocket::Hold;

constexpr uint32_t kShortestPeriod = 0;  // The system makes it ten milliseconds or so.

TEST(Hold, DefersInOrderAndMergesRepeatsButLetsCallbacksThrough) {
  auto probe = Probe::Make();
  {
    const Hold hold(probe);
    probe->PostEvent(FD_READ);
    PumpFor(5ms);
    // The short period makes timer 1 tick repeatedly during the hold, and those ticks merge into
    // one. It is then set to 1,000 ms, so the "timer 1" expected at the end is the held tick and
    // not a fresh one.
    probe->SetTimer(kShortestPeriod, 1);
    PumpFor(100ms);
    probe->SetTimer(1'000, 1);
    probe->SetTimer(kShortestPeriod, 2);
    // The second FD_READ merges into the one seen before the timer, which keeps "receive" in
    // front. The two FD_WRITE become one "send", and 0 and 64 produce no event.
    for (const int event : {FD_WRITE, FD_READ, 0, 64, FD_WRITE}) probe->PostEvent(event);
    probe->PostCallback(4, -2);
    PumpFor(50ms);
    // Killing a timer also discards its held tick, which is why "timer 2" never appears.
    probe->KillTimer(2);
    EXPECT_THAT(probe->events, ElementsAre("message 4 -2"));
    probe->PostEvent(FD_ACCEPT);  // Not looked at during the hold, and must not overtake the rest.
  }
  PumpUntil([&] { return probe->events.back() == "accept"; });
  EXPECT_THAT(probe->events, ElementsAre("message 4 -2", "receive", "timer 1", "send", "accept"));
}

TEST(Hold, NestsAndIsEndedEarlyWithoutHarmToLaterHolds) {
  auto probe = Probe::Make();
  std::optional<Hold> outer(probe);
  probe->PostEvent(FD_READ);
  {
    const Hold inner(probe);
    const Hold ofNothing(nullptr);
    PumpFor(10ms);
  }
  // The inner hold has ended, but the outer one still keeps the read back.
  PumpFor(10ms);
  EXPECT_THAT(probe->events, IsEmpty());

  // Ends the hold while the object outer still exists.
  probe->ReleaseHold();
  EXPECT_TRUE(PumpUntil([&] { return !probe->events.empty(); }));
  const Hold later(probe);
  // The destructor of outer runs after its hold was already released. If it simply lowered a
  // count, it would take away the hold that belongs to later.
  outer.reset();
  EXPECT_TRUE(probe->IsHeld());
}

TEST(Hold, AReleasedHandlerMayPumpForTheRestOfTheConnection) {
  Peer server = Script("pause send:1000");
  auto probe = Probe::ConnectedTo(server);
  probe->readSize = 600;
  {
    const Hold hold(probe);
    server.Call("resume");
    server.Call("await_end");
    // Data and the end of the connection are waiting, but during a hold they must not keep waking
    // the thread.
    EXPECT_LT(PumpFor(100ms), 10);
    EXPECT_EQ(probe->received, "");
  }
  // The hook runs inside the first released OnReceive, which has taken at most 600 of the 1,000
  // bytes. The remaining receives and the close must therefore be dispatched from this nested loop
  // while that handler is still on the stack. OnClose sets closeError before it records, so the
  // innermost wait returns at once.
  probe->hook = [&](const std::string&) { EXPECT_TRUE(probe->AwaitClose()); };
  ASSERT_TRUE(probe->AwaitClose());
  EXPECT_EQ(probe->received, Pattern(1000));
}

TEST(Window, AHandlerMayDropTheSocket) {
  auto probe = Probe::Make();
  const std::weak_ptr<Probe> watch = probe;
  // Drops the test's only reference from within the socket's own handler. The socket must stay
  // alive until the handler returns, or watch.lock() would give null here. The FD_WRITE already
  // posted must not be delivered after Close, though the loop is pumped again.
  probe->hook = [&](const std::string&) {
    probe->Close();
    probe.reset();
    PumpFor(20ms);
    EXPECT_THAT(watch.lock()->events, ElementsAre("receive"));
  };
  probe->PostEvent(FD_READ);
  probe->PostEvent(FD_WRITE);
  // Whatever kept the socket alive during the handler must let go of it afterwards.
  EXPECT_TRUE(PumpUntil([&] { return watch.expired(); }));
}

TEST(Window, NoExceptionEscapesNotEvenFromTheExceptionHandler) {
  auto probe = Probe::Make();
  // Record throws for "receive", and then again for "exception" before Probe::OnException reaches
  // the base class. The socket must therefore end up closed without the help of the base handler.
  probe->hook = [](const std::string& event) { throw std::runtime_error(event); };
  probe->PostEvent(FD_READ);
  EXPECT_TRUE(PumpUntil([&] { return !probe->IsOpen(); }));
  EXPECT_THAT(probe->events, ElementsAre("receive", "exception"));
}

TEST(Window, WorksAgainAfterTheCleanUp) {
  Peer server = Script("send:1");
  // A socket comes and goes, so none is alive during the clean-up. The next one must connect
  // without an explicit start-up call.
  Probe::Make();
  CqelWinSocket::CleanupWinsock();
  EXPECT_TRUE(Probe::ConnectedTo(server)->AwaitClose());
}

TEST(Threads, AnotherThreadMayPostAndCloseWhileTheOwnerSleeps) {
  Peer server = Script("expect:1 send:1 drain");
  std::promise<std::shared_ptr<Probe>> made;
  std::promise<void> answered, finished;
  std::thread owner([&] {
    auto probe = Probe::ConnectedTo(server);
    EXPECT_TRUE(probe->OnOwnThread());
    made.set_value(probe);
    EXPECT_TRUE(PumpUntil([&] { return probe->events.back() == "message 1 2"; }));
    probe->Write(Pattern(1));
    EXPECT_TRUE(PumpUntil([&] { return !probe->received.empty(); }));
    // Given up before answering, so that the reference in the test's thread is the last one.
    probe.reset();
    answered.set_value();
    // From here on the owner dispatches nothing; it only sleeps and then waits for finished. The
    // peer can see the end of the connection only if dropping the socket on the other thread
    // closes it.
    WaitMessage();
    finished.get_future().wait();
  });

  auto probe = made.get_future().get();
  EXPECT_FALSE(probe->OnOwnThread());
  // Gives the owner time to fall asleep in its loop, so that the callback really has to wake it.
  std::this_thread::sleep_for(50ms);
  probe->PostCallback(1, 2);
  EXPECT_EQ(answered.get_future().wait_for(10s), std::future_status::ready);
  std::this_thread::sleep_for(50ms);
  probe.reset();
  server.Call("await_end");
  finished.set_value();
  owner.join();
}

TEST(Threads, ASocketMayBeDroppedWhileItsThreadIsDispatching) {
  Peer server = Script("flood");
  for (int round = 0; round < 20; ++round) {
    std::promise<std::shared_ptr<Probe>> made;
    std::thread owner([&] {
      auto probe = Probe::ConnectedTo(server);
      probe->readSize = 10;
      const std::weak_ptr<Probe> watch = probe;
      // Moved, not copied: the owner keeps only a weak reference, and the final release can hit
      // the other thread in the middle of a dispatch.
      made.set_value(std::move(probe));
      EXPECT_TRUE(PumpUntil([&] {
        if (const auto alive = watch.lock(); alive && !alive->IsOpen()) return true;
        return watch.expired();  // Asked last: the reference above may have been the final one.
      }));
    });
    auto probe = made.get_future().get();
    std::this_thread::sleep_for(2ms);
    // Even rounds close explicitly before the drop; odd rounds leave the closing to the
    // destructor.
    if (round % 2 == 0) probe->Close();
    probe.reset();
    owner.join();
  }
}

// Those that a child process would inherit, or all. Only Linux lists them.
std::set<std::string> Descriptors(bool inheritableOnly) {
  constexpr int kCloseOnExec = 02000000;
  std::set<std::string> found;
  // Both sides of the later comparisons are then empty, so on Windows they hold trivially.
  if (kWindows) return found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fdinfo")) {
    std::ifstream info(entry.path());
    std::string skipped;
    int flags = 0;
    // An fdinfo file begins with "pos:", its value and "flags:". Those three words are skipped,
    // and the flags that follow are written in octal.
    info >> skipped >> skipped >> skipped >> std::oct >> flags;
    if (!inheritableOnly || (flags & kCloseOnExec) == 0) found.insert(entry.path().string());
  }
  return found;
}

TEST(Threads, ASocketOutlivesItsThreadAndLeavesNoDescriptorBehind) {
  Peer server = Script("drain");
  // Taken after the peer has been created, so that what the peer opened is in both the earlier and
  // the later set.
  const auto all = Descriptors(false);
  const auto inheritable = Descriptors(true);
  std::shared_ptr<Probe> probe;
  // The thread is joined at once, so the socket is left with a timer still set and no thread to
  // serve it.
  std::thread([&] {
    probe = Probe::ConnectedTo(server);
    probe->SetTimer(1, 1);
    EXPECT_EQ(Descriptors(true), inheritable);
  }).join();

  // Posting to a socket whose thread has ended must do no harm, nor must its destruction from this
  // thread.
  probe->PostEvent(FD_READ);
  probe.reset();
  server.Call("await_end");
  EXPECT_EQ(Descriptors(false), all);
}

void GetLoop() {
  for (MSG message; GetMessageA(&message, nullptr, 0, 0) > 0;) DispatchMessageA(&message);
}

// Never sleeps. The message starts zeroed because the loop tests it before anything has been read.
void PeekLoop() {
  for (MSG message{}; message.message != WM_QUIT;) {
    if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  }
}

// Sleeps whenever the queue is empty, so WaitMessage must also return for a due timer or a ready
// socket; otherwise the loop would stay asleep.
void WaitLoop() {
  for (MSG message{}; message.message != WM_QUIT;) {
    PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE) ? DispatchMessageA(&message) : WaitMessage();
  }
}

TEST(MessageLoop, EveryKindSeesTimersAndSockets) {
  for (const auto loop : {GetLoop, PeekLoop, WaitLoop}) {
    Peer server = Script("expect:1 send:300000");
    auto probe = Probe::ConnectedTo(server);
    probe->SetTimer(kShortestPeriod, 1);
    // A chain that needs both kinds of event: the tick sends one byte, the byte makes the peer
    // send 300,000, and the close after them quits the loop. If a loop missed either kind, it
    // would not return.
    probe->hook = [&](const std::string& event) {
      if (event == "close") PostQuitMessage(0);
      if (event != "timer 1") return;
      probe->KillTimer(1);
      probe->Write(Pattern(1));
    };
    loop();
    EXPECT_TRUE(probe->received == Pattern(300'000));
  }
}

TEST(MessageLoop, AStreamOfPostedMessagesDoesNotStarveASocket) {
  Peer server = Script("send:300000");
  auto probe = Probe::ConnectedTo(server);
  // Each callback posts the next, so there is a posted message waiting at nearly every look at the
  // queue.
  probe->hook = [&](const std::string& event) {
    if (event == "message 0 0") probe->PostCallback(0, 0);
  };
  probe->PostCallback(0, 0);
  EXPECT_TRUE(probe->AwaitClose());
}

// Windows itself lets ticks wait until no other message does.
TEST(MessageLoop, ATickComesAfterABusySocketOnWindowsAndAmidItOnLinux) {
  Peer server = Script("flood");
  auto probe = Probe::ConnectedTo(server);
  probe->SetTimer(kShortestPeriod, 1);
  probe->readSize = 1;
  // On Windows reading stops at 20 bytes, which ends the stream of read events and lets the tick
  // through. On Linux the flood goes on, and the tick has to come between two reads.
  probe->hook = [&](const std::string& event) {
    std::this_thread::sleep_for(2ms);
    if (kWindows && probe->received.size() >= 20) probe->readSize = 0;
    if (event == "timer 1") probe->Close();
  };
  EXPECT_TRUE(PumpUntil([&] { return !probe->IsOpen(); }));
}

}  // namespace
}  // namespace kestorin::test
