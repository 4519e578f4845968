#include "Component/openssl/library.h"

#include <gmock/gmock.h>
#include <kestorin/sftp.h>

#include "Component/openssl/binding.h"
#include "Platform/modules.h"
#include "tests/fips/stand_in.h"

namespace kestorin::test {
namespace {

std::vector<std::string> NullEntries() {
  std::vector<std::string> names;
// Expands to one check per entry point, so a failure names the missing functions.
#define NOTE_IF_NULL(result, name, parameters) \
  if (!libcrypto.name) names.push_back(#name);
  KESTORIN_OPENSSL_ENTRY_POINTS(NOTE_IF_NULL)
#undef NOTE_IF_NULL
  return names;
}

class LibraryTest : public testing::Test {
 protected:
  void TearDown() override { BindOpenSSL(nullptr); }

  // The linked-in library lacks just these two functions; any other null entry would be a binding
  // error.
  void ExpectLinkedIn() const {
    EXPECT_FALSE(FipsActive());
    EXPECT_THAT(NullEntries(), testing::ElementsAre("FIPS_mode", "FIPS_mode_set"));
    EXPECT_EQ(libcrypto.BN_new, linkedIn_.BN_new);
  }

  const BindingTable linkedIn_ = libcrypto;
};

// The table is nothing but 249 pointers, so a new entry point means changing this number as well.
static_assert(sizeof(BindingTable) == 249 * sizeof(void*));

TEST_F(LibraryTest, BindsALibraryThatEntersFipsModeOrIsInIt) {
  for (const char* variant : WorkingStandIns()) {
    SCOPED_TRACE(variant);
    ASSERT_EQ(SwitchOpenSSL(StandIn(variant).c_str()), 0u);
    EXPECT_TRUE(FipsActive());
    EXPECT_THAT(NullEntries(), testing::IsEmpty());
    EXPECT_NE(libcrypto.BN_new, linkedIn_.BN_new);
    EXPECT_EQ(libcrypto.FIPS_mode(), 1);
  }
  EXPECT_EQ(SwitchOpenSSL(""), 0u);
  ExpectLinkedIn();
}

TEST_F(LibraryTest, EveryFailureEndsWithTheLinkedInLibrary) {
  const std::pair<const char*, uint32_t> cases[] = {{"missing", SFTP_ERR_FIPS_LOAD},
                                                    {"lacking_switch", SFTP_ERR_FIPS_LOAD},
                                                    {"lacking_last_name", SFTP_ERR_FIPS_LOAD},
                                                    {"refusing", SFTP_ERR_FIPS_INIT}};
  for (const auto& [variant, code] : cases) {
    SCOPED_TRACE(variant);
    ASSERT_EQ(SwitchOpenSSL(StandIn("accepting").c_str()), 0u);
    EXPECT_EQ(SwitchOpenSSL(StandIn(variant).c_str()), code);
    ExpectLinkedIn();
  }
}

TEST_F(LibraryTest, LeaseRefusesOnlyWhatWouldRebind) {
  const std::string path = StandIn("accepting");
  {
    const CryptoLease lease;
    // The linked-in library is already bound, so this changes nothing and succeeds even under the
    // lease.
    EXPECT_EQ(SwitchOpenSSL(""), 0u);
    EXPECT_EQ(SwitchOpenSSL(path.c_str()), SFTP_ERR_FIPS_IN_USE);
    ExpectLinkedIn();
  }
  ASSERT_EQ(SwitchOpenSSL(path.c_str()), 0u);
  const CryptoLease lease;
  EXPECT_EQ(SwitchOpenSSL(""), SFTP_ERR_FIPS_IN_USE);
  EXPECT_TRUE(FipsActive());
}

// 1.0.2 guards its shared state only with locks that the application lends it.
TEST_F(LibraryTest, LendsLocksToALibraryThatAsksAndTakesThemBack) {
  using Callback = void (*)(int mode, int type, const char* file, int line);
  const std::string path = StandIn("like_1_0_2");
  const HMODULE library = LoadLibraryA(path.c_str());  // The same module, which stays loaded.
  const auto lent = FindExport<Callback()>(library, "CRYPTO_get_locking_callback");
  const auto lend = FindExport<void(Callback)>(library, "CRYPTO_set_locking_callback");
  ASSERT_TRUE(lent && lend);

  ASSERT_EQ(BindOpenSSL(path.c_str()), 0u);
  const Callback ours = lent();
  ASSERT_NE(ours, nullptr);
  // Takes and releases a lock through the lent callback, as the library itself would.
  ours(1, 0, __FILE__, __LINE__);
  ours(2, 0, __FILE__, __LINE__);
  BindOpenSSL(nullptr);
  EXPECT_EQ(lent(), nullptr);

  // An application may have lent its own callback already. Binding must not replace it, and
  // unbinding must not take it away.
  const Callback host = [](int, int, const char*, int) {};
  lend(host);
  ASSERT_EQ(BindOpenSSL(path.c_str()), 0u);
  BindOpenSSL(nullptr);
  EXPECT_EQ(lent(), host);
  lend(nullptr);
  FreeLibrary(library);
}

}  // namespace
}  // namespace kestorin::test
