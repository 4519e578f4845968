#include "Component/net/startup.h"

#include <mutex>

#include "Platform/modules.h"
#include "Platform/sockets.h"

namespace kestorin {
namespace {

constexpr WORD kWinsockVersion = 0x0002;  // 2.0: the major number is the low byte.

bool started = false;

}  // namespace

void StartWinsock() {
  std::lock_guard lock(ProcessLock());
  WSADATA details;
  if (!started) started = WSAStartup(kWinsockVersion, &details) == 0;
}

// Takes no lock: when a process ends, a thread may have been killed while holding it.
void StopWinsock() {
  if (started) WSACleanup();
  started = false;
}

}  // namespace kestorin
