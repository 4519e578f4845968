/*
 * Wraps a few system calls in one set of functions, written once for Windows and once for POSIX.
 * The code after the two branches is shared: OpenDescriptors counts with IsOpen, ScopedVariable
 * sets and restores through SetVariable, and LoopbackConnection owns a socket from OpenSocket
 * until CloseSocket.
 */
#include "tests/support/system.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace kestorin::test {

#ifdef _WIN32

std::string NativePath(std::string_view unixPath) {
  std::string path = "Z:" + std::string(unixPath);
  std::ranges::replace(path, '/', '\\');
  return path;
}

bool AnsiIsUtf8() { return GetACP() == CP_UTF8; }

std::string Ansi(std::string_view utf8) {
  // The byte count is room enough for UTF-16, as no UTF-8 sequence gives more units than it has
  // bytes: "é" is two bytes and one unit. Empty input makes both conversions return 0, which
  // leaves an empty string.
  const int room = static_cast<int>(utf8.size());
  std::wstring wide(room, 0);
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), room, wide.data(), room);
  std::string ansi(room, 0);
  // As the library converts: a character that the code page lacks never becomes a look-alike.
  // Windows refuses that flag where the code page is UTF-8, which has no look-alikes.
  const DWORD flags = AnsiIsUtf8() ? 0 : WC_NO_BEST_FIT_CHARS;
  ansi.resize(WideCharToMultiByte(CP_ACP, flags, wide.data(), length, ansi.data(), room, {}, {}));
  return ansi;
}

std::chrono::microseconds ThreadCpuTime() {
  FILETIME created, ended, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user);
  const auto ticks = [](FILETIME time) {
    // The high half is widened before the shift, which would otherwise lose it. Ticks last 100 ns,
    // so 156250 of them are 15625 microseconds.
    return int64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime;
  };
  return std::chrono::microseconds((ticks(kernel) + ticks(user)) / 10);
}

// Handles are multiples of four.
static bool IsOpen(intptr_t number) {
  DWORD flags;
  return GetHandleInformation(reinterpret_cast<HANDLE>(4 * number), &flags);
}

static void SetVariable(const char* name, const std::string& value) {
  // An empty value removes the variable, as in the POSIX branch.
  _putenv_s(name, value.c_str());
}

static intptr_t OpenSocket() {
  WSADATA data;
  // Winsock must be started before the first socket and counts its starts, so each one here is
  // matched by the WSACleanup in CloseSocket.
  WSAStartup(MAKEWORD(2, 2), &data);
  return socket(AF_INET, SOCK_STREAM, 0);
}

static void CloseSocket(intptr_t socket) {
  closesocket(socket);
  WSACleanup();
}

#else

std::string NativePath(std::string_view unixPath) { return std::string(unixPath); }
std::string Ansi(std::string_view utf8) { return std::string(utf8); }
bool AnsiIsUtf8() { return true; }

std::chrono::microseconds ThreadCpuTime() {
  timespec time{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
  return std::chrono::microseconds(time.tv_sec * 1'000'000 + time.tv_nsec / 1000);
}

static bool IsOpen(int number) { return fcntl(number, F_GETFD) != -1; }

static void SetVariable(const char* name, const std::string& value) {
  value.empty() ? unsetenv(name) : setenv(name, value.c_str(), 1);
}

static intptr_t OpenSocket() { return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
static void CloseSocket(intptr_t socket) { close(socket); }

#endif

// Both systems give out the lowest free number.
int OpenDescriptors() {
  // Under Windows, number 512 stands for handle 2048. Whatever lies above the limit is not
  // counted.
  constexpr int kHighest = 512;
  int count = 0;
  for (int number = 0; number <= kHighest; ++number) count += IsOpen(number);
  return count;
}

ScopedVariable::ScopedVariable(const char* name, const std::string& value) : name_(name) {
  // Copied before the change, which may invalidate the pointer from getenv. A variable that was
  // not set leaves previous_ empty, and the destructor then removes it again. Only the pointer to
  // the name is kept, so the name must outlive this object.
  if (const char* previous = std::getenv(name)) previous_ = previous;
  SetVariable(name, value);
}

ScopedVariable::~ScopedVariable() { SetVariable(name_, previous_); }

LoopbackConnection::LoopbackConnection(int port) : socket_(OpenSocket()) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // The destructor does not run when the constructor throws, so the socket is closed here.
    CloseSocket(socket_);
    throw std::runtime_error("cannot connect to port " + std::to_string(port));
  }
}

LoopbackConnection::~LoopbackConnection() {
  constexpr int kSendingSide = 1;  // SHUT_WR and SD_SEND alike.
  // Closing only the sending side tells the peer that no more will come, while its remaining
  // output can still be read. The loop also ends on an error, since Receive returns nothing then
  // too.
  shutdown(socket_, kSendingSide);
  while (!Receive().empty()) {
  }
  CloseSocket(socket_);
}

void LoopbackConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes; the rest goes out in the next round.
    const auto sent = send(socket_, bytes.data(), bytes.size(), 0);
    if (sent <= 0) throw std::runtime_error("cannot send on a loopback connection");
    bytes.remove_prefix(sent);
  }
}

std::string LoopbackConnection::Receive() {
  char bytes[16384];
  const auto count = recv(socket_, bytes, sizeof bytes, 0);
  return std::string(bytes, count > 0 ? count : 0);
}

}  // namespace kestorin::test
