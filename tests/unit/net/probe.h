// A socket that records what it is told, and the message loops that drive it.
#pragma once

#include <gmock/gmock.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Component/net/win_socket.h"
#include "tests/support/peer.h"

namespace kestorin::test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::ElementsAre;
using testing::IsEmpty;

// What the tcp_script peer sends and expects.
inline std::string Pattern(size_t size) {
  std::string bytes(size, 0);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

inline Peer Script(const std::string& script) { return Peer("tcp_script", {{"script", script}}); }

// Runs the thread's message loop until the condition holds; false when the time is up first.
inline bool PumpUntil(const std::function<bool()>& condition, Clock::duration limit = 30s) {
  const Clock::time_point deadline = Clock::now() + limit;
  while (!condition()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms) return false;
    MsgWaitForMultipleObjectsEx(0, nullptr, left.count(), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (MSG message; PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  }
  return true;
}

// Answers how often the thread was woken.
inline int PumpFor(Clock::duration time) {
  int looks = 0;
  PumpUntil([&] { return ++looks == 0; }, time);
  // On a busy machine the time may have passed without the thread's having had its turn.
  for (MSG message; PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);) DispatchMessageA(&message);
  return looks - 1;
}

class Probe : public CqelWinSocket {
 public:
  static std::shared_ptr<Probe> Make() { return std::make_shared<Probe>(); }

  static std::shared_ptr<Probe> ConnectedTo(const Peer& server, int32_t rate = 0) {
    auto probe = Make();
    probe->SetMaxTransferRate(rate);
    EXPECT_EQ(probe->ConnectAddress(ResolveIPv4("127.0.0.1").value(), server.Port()), 0u);
    EXPECT_TRUE(PumpUntil([&] { return !probe->events.empty(); }));
    return probe;
  }

  bool AwaitClose() {
    return PumpUntil([&] { return closeError.has_value(); });
  }

  // Sends what fits now, and the rest when invited to.
  void Write(std::string_view bytes) {
    unsent += bytes;
    Flush();
  }

  size_t readSize = 129'000;  // Of the one Receive that each OnReceive makes; 0 for none.
  std::function<void(const std::string& event)> hook;

  std::vector<std::string> events;
  std::string received;
  std::string unsent;
  std::optional<uint32_t> closeError;

 protected:
  void OnReceive(uint32_t) override {
    SecretBytes piece(readSize);
    const int count = Receive(piece);
    if (count > 0) received += AsText(piece).substr(0, count);
    Record("receive");
  }
  void OnSend(uint32_t) override {
    Flush();
    Record("send");
  }
  void OnClose(uint32_t error) override {
    closeError = error;
    Record("close");
  }
  void OnAccept(uint32_t) override { Record("accept"); }
  void OnConnect(uint32_t error) override { Record("connect " + std::to_string(error)); }
  void OnTimer(uint32_t id) override { Record("timer " + std::to_string(id)); }
  void OnMessage(WPARAM wParam, LPARAM lParam) override {
    Record("message " + std::to_string(wParam) + " " + std::to_string(lParam));
  }
  void OnException() override {
    Record("exception");
    CqelWinSocket::OnException();
  }

 private:
  void Flush() {
    Bytes rest = AsBytes(unsent);
    while (!rest.empty()) {
      const int count = Send(rest.first(std::min<size_t>(rest.size(), 256 * 1024)));
      if (count < 0) break;
      rest = rest.subspan(count);
    }
    unsent.erase(0, unsent.size() - rest.size());
  }

  void Record(const std::string& event) {
    events.push_back(event);
    if (hook) hook(event);
  }
};

}  // namespace kestorin::test
