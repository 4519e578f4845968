// Libraries loaded at run time, and what belongs to our own module as a whole.
#pragma once

#include <mutex>

#include "Platform/base.h"

#ifndef _WIN32

using HMODULE = HINSTANCE;
using FARPROC = void (*)();

extern "C" {
// "gssapi32.dll" stands for the system's GSS-API library.
KESTORIN_PLATFORM_API HMODULE LoadLibraryA(const char* path);
// Also finds the names of the libraries that it needs, which is how a wrapper passes them on.
KESTORIN_PLATFORM_API FARPROC GetProcAddress(HMODULE library, const char* name);
KESTORIN_PLATFORM_API BOOL FreeLibrary(HMODULE library);
}

#endif

namespace kestorin {

// A function or an object; null when the module does not export the name.
template <typename Export>
Export* FindExport(HMODULE module, const char* name) {
  return reinterpret_cast<Export*>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Guards the little that all components of the process share.
inline std::recursive_mutex& ProcessLock() {
  static std::recursive_mutex lock;
  return lock;
}

// Set by the library's entry point; null before that, and on Linux.
inline HINSTANCE& ModuleInstance() {
  static HINSTANCE instance = nullptr;
  return instance;
}

}  // namespace kestorin
