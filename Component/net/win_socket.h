// One TCP socket with the hidden window that turns its notifications and timer ticks into virtual
// calls, all on the thread that made it.
//
// The object lives in a std::shared_ptr and the window procedure holds a reference while it
// dispatches. So an owner may shut the socket down and drop it from inside any notification; the
// code further up the stack only has to ask IsOpen() before it goes on.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "Component/foundation/bytes.h"
#include "Component/net/address.h"
#include "Component/net/hold_queue.h"
#include "Component/net/throttle.h"
#include "Platform/messages.h"
#include "Platform/sockets.h"

namespace kestorin {

inline constexpr UINT WM_SOCKET_EVENT = WM_USER + 1;
inline constexpr UINT WM_SOCKET_RELEASE = WM_USER + 2;
inline constexpr UINT WM_SOCKET_READ = WM_USER + 3;
inline constexpr UINT WM_SOCKET_CALLBACK = WM_USER + 4;

inline constexpr uint32_t SESSION_TIMER_ID = 1;
inline constexpr uint32_t PROXY_TIMER_ID = 2;
inline constexpr uint32_t THROTTLE_TIMER_ID = 99;

class CqelWinSocket : public std::enable_shared_from_this<CqelWinSocket> {
 public:
  // Defers socket notifications and timer ticks while it lives; they are delivered in order after.
  class Hold {
   public:
    explicit Hold(std::shared_ptr<CqelWinSocket> socketOrNull);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    std::shared_ptr<CqelWinSocket> socket_;
    HoldQueue::Ticket ticket_ = 0;
  };

  CqelWinSocket();
  virtual ~CqelWinSocket();

  // For when the library is unloaded.
  static void CleanupWinsock();

  // Creates the socket and starts to connect: 0 when OnConnect will follow, else a Winsock code.
  uint32_t ConnectAddress(const IpAddress& address, uint16_t port);
  // Closes the connection and destroys the window. No notification follows. Any thread may do so.
  virtual void Close();
  // True from construction until Close.
  bool IsOpen() const;
  bool OnOwnThread() const;
  // Whether its thread has ended, so that no notification can come any more.
  bool IsOrphaned() const;

  // The byte count, or -1 when there is nothing to take or no room now: a notification will follow.
  virtual int Receive(MutableBytes destination);
  // May take only the first bytes, as few as one; OnSend then follows too.
  int Send(Bytes bytes);

  // Bytes per second in each direction; below 10 there is no limit.
  void SetMaxTransferRate(int32_t rate);
  // When bytes were last handed to the reader or taken by the network, if they were since the
  // last call: a moment of GetTickCount64.
  std::optional<uint64_t> TakeTraffic();
  // Likewise, when the rate limit last kept bytes back, either way.
  std::optional<uint64_t> TakeHeldBack();

  void SetTimer(uint32_t seconds, uint32_t id);
  void KillTimer(uint32_t id);
  // Queue a notification (FD_READ and so on) or an OnMessage call; any thread may do so.
  void PostEvent(int event, uint32_t error = 0);
  void PostCallback(WPARAM wParam, LPARAM lParam);

  bool IsHeld() const;
  // Ends a hold before its guard does.
  void ReleaseHold();

 protected:
  // Every message of the window passes here on its way to one of the handlers below.
  virtual void DispatchSafely(const SocketMessage& message) noexcept;
  virtual void OnReceive(uint32_t /*error*/) {}
  virtual void OnSend(uint32_t /*error*/) {}
  virtual void OnAccept(uint32_t /*error*/) {}
  virtual void OnConnect(uint32_t /*error*/) {}
  // Comes once, and only after the reader has been handed every byte that arrived.
  virtual void OnClose(uint32_t /*error*/) {}
  virtual void OnTimer(uint32_t /*id*/) {}
  virtual void OnMessage(WPARAM, LPARAM) {}
  // Called inside the catch block when one of the above throws: nothing may unwind into the system.
  virtual void OnException() { Close(); }

 private:
  enum class Phase { kConnecting, kConnected, kFinished };

  // The peer's close, kept back until the reader has caught up with it.
  struct PendingClose {
    uint32_t error = 0;
    bool posted = false;       // An FD_CLOSE is on its way to look at it again.
    bool endOfStream = false;  // A read has come back empty-handed.
  };

  void CreateSocketWindow();
  void DestroySocketWindow();
  bool Post(UINT id, WPARAM wParam, LPARAM lParam);
  void StartTimer(uint32_t id, uint32_t milliseconds);

  static LRESULT CALLBACK WindowProc(HWND window, UINT id, WPARAM wParam, LPARAM lParam);
  void Dispatch(const SocketMessage& message);
  void Deliver(const SocketMessage& message);
  void ScheduleRelease();

  void HandleEvent(int event, uint32_t error);
  void HandleEstablished(uint32_t error);
  void HandleReadable(uint32_t error);
  void HandleClose(uint32_t error);
  void RepostClose();
  bool HasUnreadBytes() const;

  void UpdateThrottleTimer();
  void HandleThrottleTick();

  std::atomic<HWND> window_ = nullptr;
  std::atomic<SOCKET> socket_ = INVALID_SOCKET;
  std::atomic<bool> open_ = true;
  Phase phase_ = Phase::kConnecting;
  std::optional<PendingClose> close_;
  HoldQueue held_;
  std::optional<uint64_t> traffic_;
  std::optional<uint64_t> heldBack_;

  Throttle throttle_;
  bool throttleTicking_ = false;
  bool readerWaiting_ = false;  // For the next tick, because the budget was spent.
  bool senderWaiting_ = false;
};

}  // namespace kestorin
