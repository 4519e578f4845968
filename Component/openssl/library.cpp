#include "Component/openssl/library.h"

#include <kestorin/sftp.h>

#include <atomic>
#include <mutex>

#include "Component/openssl/accessor_table.h"
#include "Component/openssl/binding.h"
#include "Component/openssl/library_locks.h"
#include "Component/openssl/linked_library.h"
#include "Platform/modules.h"

namespace kestorin {

BindingTable OpenSSLBindingTable;

namespace {

HMODULE externalLibrary = nullptr;
std::atomic<bool> fipsActive = false;
std::atomic<int> leases = 0;

template <typename Function>
bool Resolve(HMODULE module, const char* name, Function*& entry) {
  if (!entry) entry = FindExport<Function>(module, name);
  return entry != nullptr;
}

uint32_t EnterFipsMode(HMODULE module, BindingTable& table) {
  if (!Resolve(module, "FIPS_mode_set", table.FIPS_mode_set) ||
      !Resolve(module, "FIPS_mode", table.FIPS_mode)) {
    return SFTP_ERR_FIPS_LOAD;
  }
  if (table.FIPS_mode() != 0) {
    ResetLinkedRandomMethod();
    return 0;
  }
  if (table.FIPS_mode_set(1) == 0) return SFTP_ERR_FIPS_INIT;
  return 0;
}

bool ResolveAll(HMODULE module, BindingTable& table) {
#define KESTORIN_RESOLVE(result, name, parameters) Resolve(module, #name, table.name)&&
  return KESTORIN_OPENSSL_ENTRY_POINTS(KESTORIN_RESOLVE) true;
#undef KESTORIN_RESOLVE
}

uint32_t BindExternal(const char* path) {
  externalLibrary = LoadLibraryA(path);
  if (!externalLibrary) return SFTP_ERR_FIPS_LOAD;
  BindingTable table = {};
  if (const uint32_t result = EnterFipsMode(externalLibrary, table)) return result;
  if (!ResolveAll(externalLibrary, table)) return SFTP_ERR_FIPS_LOAD;

  LendLocks(externalLibrary);
  // 1.0.2 adds its names to a table that no lock guards, and each call adds them anew, freeing
  // the entries that another thread may be reading. So once, here, where no other thread is inside.
  table.OPENSSL_add_all_algorithms_conf();
  table.OPENSSL_add_all_algorithms_conf = [] {};

  OpenSSLBindingTable = table;
  BindExternalAccessors(externalLibrary);
  fipsActive = true;
  return 0;
}

void BindLinkedIn() {
  StartLinkedLibrary();
  OpenSSLBindingTable = LinkedEntryPoints();
  BindLinkedAccessors();
  fipsActive = false;
  TakeBackLocks();
  if (externalLibrary) FreeLibrary(externalLibrary);
  externalLibrary = nullptr;
}

bool IsEmpty(const char* path) { return !path || *path == '\0'; }

}  // namespace

uint32_t BindOpenSSL(const char* path) {
  BindLinkedIn();
  if (IsEmpty(path)) return 0;
  const uint32_t result = BindExternal(path);
  if (result != 0) BindLinkedIn();
  return result;
}

uint32_t SwitchOpenSSL(const char* path) {
  const std::lock_guard lock(ProcessLock());
  if (IsEmpty(path) && !fipsActive) return 0;
  if (leases != 0) return SFTP_ERR_FIPS_IN_USE;
  return BindOpenSSL(path);
}

void ReleaseOpenSSL() {
  // A lease means that the process exits in the middle of a connection. Its thread may still be
  // running, or may have been ended with a lock held, so nothing is freed and no lock is taken.
  if (leases != 0) return;
  libcrypto.OBJ_cleanup();
  libcrypto.EVP_cleanup();
  libcrypto.ERR_clear_error();
  libcrypto.ERR_free_strings();
  libcrypto.ERR_remove_state(0);
  libcrypto.CRYPTO_cleanup_all_ex_data();
  TakeBackLocks();  // An external library may outlive us in the process.
  StopLinkedLibrary();
}

bool FipsActive() { return fipsActive; }

CryptoLease::CryptoLease() {
  const std::lock_guard lock(ProcessLock());  // Waits out a switch that is under way.
  ++leases;
}

CryptoLease::~CryptoLease() {
  // The end of the thread may come after we are unloaded, too late to free this.
  ReleaseLinkedThreadState();
  --leases;
}

}  // namespace kestorin
