// Loading, using and unloading the component leaves the host's libcrypto and its threads unharmed.
#include <gtest/gtest.h>
#include <kestorin/sftp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <future>
#include <optional>
#include <thread>

#include "Platform/modules.h"
#include "tests/support/key_files.h"

namespace kestorin::test {
namespace {

// decltype takes the type from the header, so calls are type-checked although the function is
// looked up in the loaded module at run time. It needs a module_ in scope.
#define EXPORTED(name) FindExport<decltype(name)>(module_, #name)

// Holds one load of the library while it lives. A copy would call FreeLibrary twice for a single
// LoadLibraryA, so copying is ruled out.
class LoadedLibrary {
 public:
  LoadedLibrary() : module_(LoadLibraryA(NativePath(KESTORIN_LIBRARY).c_str())) {
    if (!module_) throw std::runtime_error("the library does not load");
  }
  ~LoadedLibrary() { FreeLibrary(module_); }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  // Loads a key into a new component and, given a server, logs in with it.
  uint32_t Use(const std::string& key, const char* passphrase, const Peer* server = nullptr) const {
    const SftpHandle component = EXPORTED(Sftp_Create)(nullptr);
    uint32_t result = EXPORTED(Sftp_LoadPrivateKey)(component, key.c_str(), passphrase);
    if (server) {
      EXPORTED(Sftp_SetHostname)(component, (*server)["host"].c_str());
      EXPORTED(Sftp_SetPort)(component, server->Port());
      EXPORTED(Sftp_SetLogin)(component, (*server)["login"].c_str());
      EXPORTED(Sftp_SetAuthentication)(component, SFTP_AUTH_PUBLIC_KEY);
      EXPORTED(Sftp_SetBlocking)(component, 1);
      // In blocking mode this returns the outcome of the login, which replaces that of loading the
      // key.
      result = EXPORTED(Sftp_Connect)(component);
    }
    EXPORTED(Sftp_Destroy)(component);
    return result;
  }

 private:
  HMODULE module_;
};

TEST(Host, KeepsItsLibcryptoAsItWas) {
  const KeyFiles keys;
  // With this setting, and no such provider, a libcrypto offers no algorithm at all.
  ASSERT_EQ(EVP_set_default_properties(nullptr, "fips=yes"), 1);
  ERR_raise(ERR_LIB_USER, 1);
  const unsigned long hostError = ERR_peek_last_error();

  for (int round = 0; round < 3; ++round) {
    const LoadedLibrary library;
    EXPECT_EQ(library.Use(keys.Local("rsa.rc2.p12"), keys.Passphrase()), SFTP_OK);
    EXPECT_EQ(library.Use(keys.Local("rsa.des.pem"), "wrong"), SFTP_ERR_KEY_IMPORT);
  }

  // The host's error is still the oldest in the queue, and the 0 after it shows that no round left
  // another behind.
  EXPECT_EQ(ERR_get_error(), hostError);
  EXPECT_EQ(ERR_get_error(), 0u);
  EXPECT_FALSE(OSSL_PROVIDER_available(nullptr, "legacy"));
  EXPECT_TRUE(EVP_default_properties_is_fips_enabled(nullptr));
  // RAND_bytes below needs an algorithm, which the fips=yes setting would deny it.
  ASSERT_EQ(EVP_set_default_properties(nullptr, ""), 1);
  uint8_t random[16];
  EXPECT_EQ(RAND_bytes(random, sizeof random), 1);
}

TEST(Host, ThreadThatConnectedMayOutliveTheLibrary) {
  const KeyFiles keys;
  const Peer server("openssh", keys.ServerOptions());
  for (int round = 0; round < 3; ++round) {
    std::optional<LoadedLibrary> library(std::in_place);
    std::promise<uint32_t> result;
    std::promise<void> unloaded;
    std::thread worker([&] {
      result.set_value(library->Use(keys.Local("rsa.des.pem"), keys.Passphrase(), &server));
      // Keeps the thread alive until the library is gone, so that its exit comes after the
      // unloading.
      unloaded.get_future().wait();
    });
    EXPECT_EQ(result.get_future().get(), SFTP_OK);
    // This has to wait for the result, because until then the worker is still running the
    // library's code.
    library.reset();
    unloaded.set_value();
    worker.join();
  }
}

// Made before the library is loaded, so destroyed after any exit handler that loading might add.
struct UseAtExit {
  ~UseAtExit() {
    // The tests have reported by now, so the abort is what makes the program fail. library is null
    // if the test below did not run.
    if (library && library->Use(key, nullptr) != SFTP_OK) std::abort();
  }
  const LoadedLibrary* library = nullptr;
  std::string key;
} useAtExit;

TEST(Host, MayUseTheLibraryWhileItExitsAndLeaveItLoaded) {
  const KeyFiles keys;
  // Not deleted, so FreeLibrary is not called and the destructor of useAtExit finds the module
  // loaded.
  useAtExit.library = new LoadedLibrary;
  useAtExit.key = keys.Read("rsa");
  EXPECT_EQ(useAtExit.library->Use(keys.Local("rsa.rc2.p12"), keys.Passphrase()), SFTP_OK);
}

}  // namespace
}  // namespace kestorin::test
