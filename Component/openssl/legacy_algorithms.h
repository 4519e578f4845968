// Single DES, RC2, RC4 and the other ciphers of old key files, which libcrypto 3 keeps apart in its
// legacy provider. Loading that takes milliseconds, so it is done only for a key that needs it.
#pragma once

#include <openssl/types.h>

#include "Platform/modules.h"

namespace kestorin {

// While it lives, the calling thread can use them. Library objects made in that time must go before
// it does. An external library is left to offer what it offers.
class LegacyAlgorithms {
 public:
  LegacyAlgorithms();
  ~LegacyAlgorithms();
  LegacyAlgorithms(const LegacyAlgorithms&) = delete;
  LegacyAlgorithms& operator=(const LegacyAlgorithms&) = delete;

 private:
  void CallSharedLibcrypto(const char* function) const;

  OSSL_LIB_CTX* context_ = nullptr;
  OSSL_LIB_CTX* previousContext_ = nullptr;
  OSSL_PROVIDER* defaultProvider_ = nullptr;
  OSSL_PROVIDER* legacyProvider_ = nullptr;
  HMODULE sharedLibcrypto_ = nullptr;
};

}  // namespace kestorin
