// Run-time loading over dlopen.
#include "Platform/modules.h"

#include <dlfcn.h>

#include <algorithm>
#include <string>

HMODULE LoadLibraryA(const char* path) {
  // To dlopen, no name at all means the program itself.
  if (!path || !*path) return nullptr;
  std::string name = path;
  if (name == "gssapi32.dll") name = "libgssapi_krb5.so.2";
  std::replace(name.begin(), name.end(), '\\', '/');
  // Local scope keeps the library's names from replacing those that the process already uses.
  return static_cast<HMODULE>(dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL));
}

FARPROC GetProcAddress(HMODULE library, const char* name) {
  return library ? reinterpret_cast<FARPROC>(dlsym(library, name)) : nullptr;
}

BOOL FreeLibrary(HMODULE library) { return library && dlclose(library) == 0; }
