// Which crypto library the process uses: the linked-in one, or an external FIPS-capable one.
#pragma once

#include <cstdint>

namespace kestorin {

// Fills the binding table. A null or empty path binds the linked-in library, as does any failure.
uint32_t BindOpenSSL(const char* path);
// BindOpenSSL for a running process: under the process lock, releasing an external library first.
// Refused with SFTP_ERR_FIPS_IN_USE when that would rebind the table under a CryptoLease.
uint32_t SwitchOpenSSL(const char* path);
// Releases the library's global state when we are unloaded.
void ReleaseOpenSSL();

bool FipsActive();

// Keeps the bound library in place. Whoever holds objects of the library holds a lease as long.
class CryptoLease {
 public:
  CryptoLease();
  ~CryptoLease();
  CryptoLease(const CryptoLease&) = delete;
  CryptoLease& operator=(const CryptoLease&) = delete;
};

}  // namespace kestorin
