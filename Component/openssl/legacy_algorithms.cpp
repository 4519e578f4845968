#include "Component/openssl/legacy_algorithms.h"

#include <openssl/crypto.h>
#include <openssl/provider.h>

#include <string_view>

#include "Component/openssl/library.h"

namespace kestorin {
namespace {

// Where the legacy provider is a module of the system, it reports its errors to the system's shared
// libcrypto, whose error queue is the host's. Empty where the provider is linked in.
constexpr std::string_view kSharedLibcrypto = KESTORIN_SHARED_LIBCRYPTO;

}  // namespace

// A context of its own keeps the provider from other threads, and leaves nothing of it to free at
// exit, when the shared libcrypto may be gone.
LegacyAlgorithms::LegacyAlgorithms() {
  if (FipsActive()) return;
  context_ = OSSL_LIB_CTX_new();
  if (!context_) return;
  if (!kSharedLibcrypto.empty()) sharedLibcrypto_ = LoadLibraryA(kSharedLibcrypto.data());
  CallSharedLibcrypto("ERR_set_mark");
  defaultProvider_ = OSSL_PROVIDER_load(context_, "default");
  legacyProvider_ = OSSL_PROVIDER_load(context_, "legacy");
  previousContext_ = OSSL_LIB_CTX_set0_default(context_);
}

LegacyAlgorithms::~LegacyAlgorithms() {
  if (!context_) return;
  OSSL_LIB_CTX_set0_default(previousContext_);
  if (legacyProvider_) OSSL_PROVIDER_unload(legacyProvider_);
  if (defaultProvider_) OSSL_PROVIDER_unload(defaultProvider_);
  OSSL_LIB_CTX_free(context_);
  CallSharedLibcrypto("ERR_pop_to_mark");
  if (sharedLibcrypto_) FreeLibrary(sharedLibcrypto_);
}

void LegacyAlgorithms::CallSharedLibcrypto(const char* function) const {
  if (!sharedLibcrypto_) return;
  if (auto* found = FindExport<int()>(sharedLibcrypto_, function)) found();
}

}  // namespace kestorin
