#include "fuzz/wire.h"

#include <utility>

#include "Component/net/win_socket.h"

namespace {

struct Connection {
  HWND window = nullptr;  // Null while there is no socket.
  UINT message = 0;
  std::string unread;
  std::string sent;
  size_t readLimit = 0;
  bool readAnnounced = false;
  bool closed = false;
} connection;

void Notify(int event) {
  if (!connection.window) return;
  PostMessageA(connection.window, connection.message, 0, WSAMAKESELECTREPLY(event, 0));
}

void AnnounceUnread() {
  if (connection.unread.empty()) return;
  if (!std::exchange(connection.readAnnounced, true)) Notify(FD_READ);
}

}  // namespace

SOCKET WSASocketW(int, int, int, void*, UINT, DWORD) {
  connection = {};
  return SOCKET{1};
}

int WSAAsyncSelect(SOCKET, HWND window, UINT message, long) {
  connection.window = window;
  connection.message = message;
  return 0;
}

int connect(SOCKET, const sockaddr*, int) {
  Notify(FD_CONNECT);
  Notify(FD_WRITE);
  return 0;
}

int recv(SOCKET, char* bytes, int length, int) {
  const size_t limit = connection.readLimit != 0 ? connection.readLimit : length;
  const size_t count = connection.unread.copy(bytes, std::min<size_t>(length, limit));
  connection.unread.erase(0, count);
  connection.readAnnounced = false;
  AnnounceUnread();
  return count > 0 || connection.closed ? static_cast<int>(count) : SOCKET_ERROR;
}

int send(SOCKET, const char* bytes, int length, int) {
  connection.sent.append(bytes, length);
  return length;
}

int ioctlsocket(SOCKET, long, u_long* unread) {
  *unread = connection.unread.size();
  return 0;
}

int setsockopt(SOCKET, int, int, const char*, int) { return 0; }

int closesocket(SOCKET) {
  connection.window = nullptr;
  return 0;
}

// No timer runs by itself.
UINT_PTR SetTimer(HWND, UINT_PTR id, UINT, std::nullptr_t) { return id; }

namespace kestorin::fuzz::wire {

void Deliver(Bytes bytes) {
  if (connection.closed) return;
  connection.unread += AsText(bytes);
  AnnounceUnread();
}

void Close() {
  if (!std::exchange(connection.closed, true)) Notify(FD_CLOSE);
}

std::string TakeSent() { return std::exchange(connection.sent, {}); }

void LimitReads(size_t size) { connection.readLimit = size; }

void Pump() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

void Tick() {
  const MSG tick{connection.window, WM_TIMER, SESSION_TIMER_ID, 0};
  DispatchMessageA(&tick);
}

}  // namespace kestorin::fuzz::wire
