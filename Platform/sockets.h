// TCP sockets that report their readiness as window messages, and name look-ups.
#pragma once

#include "Platform/messages.h"

#ifdef _WIN32

#include <ws2tcpip.h>

#else

// Addresses, options and look-ups are the same in both worlds, so the C library's own serve.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

enum class SOCKET : UINT_PTR {};
inline constexpr SOCKET INVALID_SOCKET{~UINT_PTR{0}};
inline constexpr int SOCKET_ERROR = -1;

struct WSADATA {};

inline constexpr DWORD WSA_FLAG_OVERLAPPED = 0x01;
inline constexpr DWORD WSA_FLAG_NO_HANDLE_INHERIT = 0x80;

inline constexpr int FD_READ = 1;
inline constexpr int FD_WRITE = 2;
inline constexpr int FD_OOB = 4;
inline constexpr int FD_ACCEPT = 8;
inline constexpr int FD_CONNECT = 16;
inline constexpr int FD_CLOSE = 32;

inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAENOPROTOOPT = 10042;
inline constexpr int WSAEPROTONOSUPPORT = 10043;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENETRESET = 10052;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAEHOSTDOWN = 10064;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSAEDISCON = 10101;

constexpr LPARAM WSAMAKESELECTREPLY(WORD event, WORD error) { return LPARAM{error} << 16 | event; }
constexpr WORD WSAGETSELECTEVENT(LPARAM reply) { return static_cast<WORD>(reply); }
constexpr WORD WSAGETSELECTERROR(LPARAM reply) { return static_cast<WORD>(reply >> 16); }

// There is nothing to start or stop.
inline int WSAStartup(WORD /*version*/, WSADATA*) { return 0; }
inline int WSACleanup() { return 0; }
inline int WSAGetLastError() { return static_cast<int>(GetLastError()); }

// The socket never blocks and is never inherited, whatever the flags.
KESTORIN_PLATFORM_API SOCKET WSASocketW(int family, int type, int protocol, void* protocolInfo,
                                        UINT group, DWORD flags);
// FD_READ comes again only after a recv, and FD_WRITE after a send that did not take everything.
// FD_CLOSE comes once, possibly while bytes are still unread.
KESTORIN_PLATFORM_API int WSAAsyncSelect(SOCKET socket, HWND window, UINT message, long events);
// FIONREAD only.
KESTORIN_PLATFORM_API int ioctlsocket(SOCKET socket, long command, u_long* argument);
KESTORIN_PLATFORM_API int closesocket(SOCKET socket);

// C++ overloads, chosen by the type SOCKET: the process keeps the C library's calls of these names.
KESTORIN_PLATFORM_API int connect(SOCKET socket, const sockaddr* address, int length);
KESTORIN_PLATFORM_API int recv(SOCKET socket, char* bytes, int length, int flags);
KESTORIN_PLATFORM_API int send(SOCKET socket, const char* bytes, int length, int flags);
KESTORIN_PLATFORM_API int setsockopt(SOCKET socket, int level, int option, const char* value,
                                     int length);

#endif
