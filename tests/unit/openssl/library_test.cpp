#include "Component/openssl/library.h"

#include <gmock/gmock.h>
#include <kestorin/sftp.h>

#include "Component/openssl/binding.h"
#include "tests/fips/stand_in.h"

namespace kestorin::test {
namespace {

std::vector<std::string> NullEntries() {
  std::vector<std::string> names;
#define NOTE_IF_NULL(result, name, parameters) \
  if (!libcrypto.name) names.push_back(#name);
  KESTORIN_OPENSSL_ENTRY_POINTS(NOTE_IF_NULL)
#undef NOTE_IF_NULL
  return names;
}

class LibraryTest : public testing::Test {
 protected:
  void TearDown() override { BindOpenSSL(nullptr); }

  void ExpectLinkedIn() const {
    EXPECT_FALSE(FipsActive());
    EXPECT_THAT(NullEntries(), testing::ElementsAre("FIPS_mode", "FIPS_mode_set"));
    EXPECT_EQ(libcrypto.BN_new, linkedIn_.BN_new);
  }

  const BindingTable linkedIn_ = libcrypto;
};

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
    EXPECT_EQ(SwitchOpenSSL(""), 0u);
    EXPECT_EQ(SwitchOpenSSL(path.c_str()), SFTP_ERR_FIPS_IN_USE);
    ExpectLinkedIn();
  }
  ASSERT_EQ(SwitchOpenSSL(path.c_str()), 0u);
  const CryptoLease lease;
  EXPECT_EQ(SwitchOpenSSL(""), SFTP_ERR_FIPS_IN_USE);
  EXPECT_TRUE(FipsActive());
}

}  // namespace
}  // namespace kestorin::test
