// The connection: its making, its bytes, its notifications and its throttle.
#include "Component/net/win_socket.h"

#include <cstring>
#include <utility>

#include "Component/net/startup.h"
#include "Platform/time.h"

namespace kestorin {
namespace {

int ConnectIPv4(SOCKET socket, const IpAddress& address, uint16_t port) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  std::memcpy(&target.sin_addr, address.bytes.data(), sizeof target.sin_addr);
  return connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof target);
}

int ConnectIPv6(SOCKET socket, const IpAddress& address, uint16_t port) {
  sockaddr_in6 target{};
  target.sin6_family = AF_INET6;
  target.sin6_port = htons(port);
  target.sin6_scope_id = address.scope;
  std::memcpy(&target.sin6_addr, address.bytes.data(), sizeof target.sin6_addr);
  return connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof target);
}

// Requests are written whole and then waited for, so holding a small one back only adds delay.
void DisableNagle(SOCKET socket) {
  const int on = 1;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

}  // namespace

CqelWinSocket::CqelWinSocket() {
  StartWinsock();
  CreateSocketWindow();
}

CqelWinSocket::~CqelWinSocket() { CqelWinSocket::Close(); }

uint32_t CqelWinSocket::ConnectAddress(const IpAddress& address, uint16_t port) {
  if (window_ == nullptr) return open_ ? WSAENOBUFS : WSAENOTSOCK;
  if (socket_ != INVALID_SOCKET) return WSAEISCONN;

  socket_ = WSASocketW(address.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0, nullptr, 0,
                       WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket_ == INVALID_SOCKET) return WSAGetLastError();
  DisableNagle(socket_);

  constexpr long kEvents = FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE;
  if (WSAAsyncSelect(socket_, window_, WM_SOCKET_EVENT, kEvents) == 0 &&
      (address.ipv6 ? ConnectIPv6 : ConnectIPv4)(socket_, address, port) == 0) {
    return 0;
  }
  const int error = WSAGetLastError();
  if (error == WSAEWOULDBLOCK) return 0;
  phase_ = Phase::kFinished;  // The failure is reported here, and not by a notification as well.
  return error;
}

// Touches only the atomic members, since the window's thread may be at work meanwhile.
void CqelWinSocket::Close() {
  open_ = false;
  DestroySocketWindow();
  const SOCKET socket = socket_.exchange(INVALID_SOCKET);
  if (socket != INVALID_SOCKET) closesocket(socket);
}

bool CqelWinSocket::IsOpen() const { return open_; }

int CqelWinSocket::Receive(MutableBytes destination) {
  if (destination.empty()) return 0;
  const int allowed = static_cast<int>(throttle_.Allowance(Throttle::kReceive, destination.size()));
  if (allowed == 0) {
    readerWaiting_ = true;
    heldBack_ = GetTickCount64();
    return -1;
  }
  const int count = recv(socket_, reinterpret_cast<char*>(destination.data()), allowed, 0);
  if (close_) {
    close_->endOfStream = count <= 0;
    RepostClose();
  }
  if (count <= 0) return -1;
  throttle_.Spend(Throttle::kReceive, count);
  traffic_ = GetTickCount64();
  return count;
}

int CqelWinSocket::Send(Bytes bytes) {
  if (bytes.empty()) return 0;
  const size_t allowed = throttle_.Allowance(Throttle::kSend, bytes.size());
  if (allowed < bytes.size()) senderWaiting_ = true;
  if (allowed == 0) {
    heldBack_ = GetTickCount64();
    return -1;
  }
  const int count =
      send(socket_, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(allowed), 0);
  if (count <= 0) return -1;
  throttle_.Spend(Throttle::kSend, count);
  traffic_ = GetTickCount64();
  // The limit, and not a network that takes no more, kept the rest back.
  if (static_cast<size_t>(count) == allowed && allowed < bytes.size()) heldBack_ = traffic_;
  return count;
}

std::optional<uint64_t> CqelWinSocket::TakeTraffic() {
  return std::exchange(traffic_, std::nullopt);
}

std::optional<uint64_t> CqelWinSocket::TakeHeldBack() {
  return std::exchange(heldBack_, std::nullopt);
}

void CqelWinSocket::HandleEvent(int event, uint32_t error) {
  if (phase_ == Phase::kFinished) return;
  switch (event) {
    case FD_READ:
      return HandleReadable(error);
    case FD_WRITE:
      return OnSend(error);
    case FD_OOB:
      return OnReceive(error);
    case FD_ACCEPT:
      HandleEstablished(error);
      return OnAccept(error);
    case FD_CONNECT:
      HandleEstablished(error);
      return OnConnect(error);
    case FD_CLOSE:
      return HandleClose(error);
  }
}

void CqelWinSocket::HandleEstablished(uint32_t error) {
  if (error != 0) return;
  phase_ = Phase::kConnected;
  UpdateThrottleTimer();
}

void CqelWinSocket::HandleReadable(uint32_t error) {
  if (throttle_.Allowance(Throttle::kReceive, 1) > 0) {
    OnReceive(error);
  } else {
    readerWaiting_ = true;
    heldBack_ = GetTickCount64();
  }
}

// Winsock reports a close even while bytes are unread. Every read then brings the close back here;
// when the reader cannot read now, the next tick does.
void CqelWinSocket::HandleClose(uint32_t error) {
  if (!close_) close_ = PendingClose{.error = error};
  close_->posted = false;
  if (!close_->endOfStream && HasUnreadBytes()) {
    UpdateThrottleTimer();
    HandleReadable(0);
    return;
  }
  phase_ = Phase::kFinished;
  UpdateThrottleTimer();
  OnClose(close_->error);
}

void CqelWinSocket::RepostClose() {
  if (!close_->posted) close_->posted = Post(WM_SOCKET_EVENT, 0, WSAMAKESELECTREPLY(FD_CLOSE, 0));
}

bool CqelWinSocket::HasUnreadBytes() const {
  u_long count = 0;
  return ioctlsocket(socket_, FIONREAD, &count) == 0 && count > 0;
}

// Only the window's own thread may start or stop its timers. Another one sends it a tick instead,
// which sees to the timer there.
void CqelWinSocket::SetMaxTransferRate(int32_t rate) {
  throttle_.SetRate(rate);
  if (OnOwnThread()) {
    UpdateThrottleTimer();
  } else {
    Post(WM_TIMER, THROTTLE_TIMER_ID, 0);
  }
}

// The timer runs only while something depends on it, so that an idle connection sleeps.
void CqelWinSocket::UpdateThrottleTimer() {
  const bool needed = phase_ == Phase::kConnected &&
                      (throttle_.Limited() || readerWaiting_ || senderWaiting_ || close_);
  if (std::exchange(throttleTicking_, needed) == needed) return;
  if (needed) {
    StartTimer(THROTTLE_TIMER_ID, Throttle::kTickMilliseconds);
  } else {
    KillTimer(THROTTLE_TIMER_ID);
  }
}

void CqelWinSocket::HandleThrottleTick() {
  throttle_.Tick();
  if (std::exchange(senderWaiting_, false)) PostEvent(FD_WRITE);
  if (std::exchange(readerWaiting_, false)) PostEvent(FD_READ);
  if (close_) RepostClose();
  UpdateThrottleTimer();
}

}  // namespace kestorin
