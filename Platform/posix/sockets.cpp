// The Winsock calls: from a handle to its socket, and from errno to the thread's last error.
#include "Platform/sockets.h"

#include <cerrno>
#include <map>

#include "Platform/posix/async_socket.h"

using namespace kestorin::posix;

namespace {

struct SocketTable {
  std::map<SOCKET, std::shared_ptr<AsyncSocket>> sockets;
  UINT_PTR lastHandle = 0;  // Unlike descriptors, handles are never reused.
};

// Never destroyed: the application may still close connections from its exit handlers.
SocketTable& Table() {
  static auto* table = new SocketTable;
  return *table;
}

int FailWith(int error) {
  SetLastError(WinsockCode(error));
  return SOCKET_ERROR;
}

// Runs the call on the handle's socket, which stays open meanwhile even if another thread closes
// the handle. The call answers a count, or minus an errno value.
int WithSocket(SOCKET handle, auto call) {
  SystemLock lock = LockSystem();
  const auto found = Table().sockets.find(handle);
  if (found == Table().sockets.end()) return FailWith(ENOTSOCK);
  const std::shared_ptr<AsyncSocket> socket = found->second;
  const int result = call(*socket, lock);
  return result < 0 ? FailWith(-result) : result;
}

// Makes a system call without the lock: its answer, or minus errno.
int Unlocked(SystemLock& lock, auto systemCall) {
  lock.unlock();
  const auto answer = static_cast<int>(systemCall());
  const int result = answer < 0 ? -errno : answer;
  lock.lock();
  return result;
}

}  // namespace

SOCKET WSASocketW(int family, int type, int protocol, void*, UINT, DWORD) {
  const int descriptor = socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
  if (descriptor < 0) {
    FailWith(errno);
    return INVALID_SOCKET;
  }
  const SystemLock lock = LockSystem();
  const SOCKET handle{++Table().lastHandle};
  Table().sockets.emplace(handle, std::make_shared<AsyncSocket>(descriptor));
  return handle;
}

int WSAAsyncSelect(SOCKET handle, HWND window, UINT message, long events) {
  return WithSocket(handle, [&](AsyncSocket& socket, SystemLock&) {
    return socket.Select(window, message, events, handle) ? 0 : -EINVAL;
  });
}

int ioctlsocket(SOCKET handle, long command, u_long* argument) {
  return WithSocket(handle, [&](AsyncSocket& socket, SystemLock&) {
    if (command != FIONREAD) return -EINVAL;
    *argument = socket.UnreadBytes();
    return 0;
  });
}

int closesocket(SOCKET handle) {
  return WithSocket(handle, [&](AsyncSocket& socket, SystemLock&) {
    socket.Deselect();
    Table().sockets.erase(handle);
    return 0;
  });
}

int connect(SOCKET handle, const sockaddr* address, int length) {
  return WithSocket(handle, [&](AsyncSocket& socket, SystemLock& lock) {
    const int result =
        Unlocked(lock, [&] { return connect(socket.Descriptor(), address, length); });
    if (result == 0 || result == -EINPROGRESS) socket.NoteConnecting();
    return result;
  });
}

int recv(SOCKET handle, char* bytes, int length, int flags) {
  return WithSocket(handle, [&](AsyncSocket& socket, SystemLock& lock) {
    const int result =
        Unlocked(lock, [&] { return recv(socket.Descriptor(), bytes, length, flags); });
    socket.NoteReceived(result);
    return result;
  });
}

int send(SOCKET handle, const char* bytes, int length, int flags) {
  return WithSocket(handle, [&](AsyncSocket& socket, SystemLock& lock) {
    const int result = Unlocked(
        lock, [&] { return send(socket.Descriptor(), bytes, length, flags | MSG_NOSIGNAL); });
    socket.NoteSent(result, length);
    return result;
  });
}

int setsockopt(SOCKET handle, int level, int option, const char* value, int length) {
  return WithSocket(handle, [&](AsyncSocket& socket, SystemLock&) {
    return setsockopt(socket.Descriptor(), level, option, value, length) == 0 ? 0 : -errno;
  });
}
