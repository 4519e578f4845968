// What happens when the process loads and unloads the library.

#include "Component/net/win_socket.h"
#include "Component/openssl/library.h"
#include "Component/ssh/gssapi.h"
#include "Platform/modules.h"

namespace kestorin {
namespace {

void Attach() { BindOpenSSL(nullptr); }

void Detach() {
  ReleaseOpenSSL();
  CqelWinSocket::CleanupWinsock();
  FreeGssapiLibrary();
}

}  // namespace
}  // namespace kestorin

#ifdef _WIN32

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* processEnding) {
  kestorin::ModuleInstance() = instance;
  if (reason == DLL_PROCESS_ATTACH) kestorin::Attach();
  // When the process ends, its other threads have been killed wherever they were, locks and all.
  if (reason == DLL_PROCESS_DETACH && !processEnding) kestorin::Detach();
  return TRUE;
}

#else

__attribute__((constructor)) static void OnLoad() { kestorin::Attach(); }
__attribute__((destructor)) static void OnUnload() { kestorin::Detach(); }

#endif
