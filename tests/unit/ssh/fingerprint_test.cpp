// The fingerprint formats, of which the C interface reaches only SHA-1.
#include <gmock/gmock.h>

#include "Component/ssh/ssh_socket.h"

namespace kestorin {
namespace {

// The digests of "abc" are those of RFC 1321 and FIPS 180.
TEST(Fingerprint, EachFormatHasItsLabelAndDigest) {
  const struct {
    uint32_t type;
    std::string start;
    size_t length;
  } kFormats[] = {
      {FINGERPRINT_RAW, "RAW abc", 7},
      {FINGERPRINT_HEX, "HEX 61:62:63", 12},
      {FINGERPRINT_MD5, "MD5 90:01:50:", 51},
      {FINGERPRINT_SHA1, "SHA1 a9:99:3e:", 64},
      {FINGERPRINT_SHA256, "SHA256 ba:78:", 102},
      {FINGERPRINT_SHA512, "SHA512 dd:af:", 198},
      {FINGERPRINT_SHA512 + 1, "", 0},
  };
  for (const auto& [type, start, length] : kFormats) {
    EXPECT_THAT(CSSHSocket::FormatFingerprint(type, AsBytes("abc")),
                testing::AllOf(testing::StartsWith(start), testing::SizeIs(length)));
  }
}

}  // namespace
}  // namespace kestorin
