/*
 * Maps the SSH name of a key exchange method to a new object that carries it out. Each row of
 * kAgreements pairs a name with an instance of a maker template, which has the digest, prime or
 * curve built in as template arguments. Because of that, all makers share one plain function type,
 * and the table can be constexpr.
 */
#include "Component/crypto/crypto_agreement.h"

#include "Component/crypto/crypto_curve25519.h"
#include "Component/crypto/crypto_dh.h"
#include "Component/crypto/crypto_ecdh.h"
#include "Component/crypto/modp_groups.h"

namespace kestorin {
namespace {

template <typename Method, const auto&... kArguments>
std::unique_ptr<KeyAgreement> Make() {
  return std::make_unique<Method>(kArguments...);
}

// Without a prime the method gets a null pointer; the two group-exchange rows use this, as their
// names fix no group.
template <Digest kDigest, const char* kPrime = nullptr>
std::unique_ptr<KeyAgreement> MakeDiffieHellman() {
  return std::make_unique<cryptoDH>(kDigest, kPrime);
}

struct AgreementRow {
  std::string_view name;
  std::unique_ptr<KeyAgreement> (*make)();
};

// FIPS mode forbids none of these.
constexpr AgreementRow kAgreements[] = {
    {"ecdh-sha2-nistp256", Make<cryptECDH, kNistP256>},
    {"ecdh-sha2-nistp384", Make<cryptECDH, kNistP384>},
    {"ecdh-sha2-nistp521", Make<cryptECDH, kNistP521>},
    {"curve25519-sha256", Make<cryptoDHcurve25519>},
    {"curve25519-sha256@libssh.org", Make<cryptoDHcurve25519>},
    {"diffie-hellman-group-exchange-sha1", MakeDiffieHellman<Digest::kSha1>},
    {"diffie-hellman-group-exchange-sha256", MakeDiffieHellman<Digest::kSha256>},
    {"diffie-hellman-group1-sha1", MakeDiffieHellman<Digest::kSha1, kGroup1Prime>},
    {"diffie-hellman-group14-sha1", MakeDiffieHellman<Digest::kSha1, kGroup14Prime>},
    {"diffie-hellman-group14-sha256", MakeDiffieHellman<Digest::kSha256, kGroup14Prime>},
    {"diffie-hellman-group16-sha512", MakeDiffieHellman<Digest::kSha512, kGroup16Prime>},
    {"diffie-hellman-group18-sha512", MakeDiffieHellman<Digest::kSha512, kGroup18Prime>},
};

}  // namespace

// Each limit belongs to the step above it: 127 bits ask for 1024, and 128 ask for 2048.
uint32_t EstimateGroupSize(uint32_t bits) {
  if (bits < 64) return 512;
  if (bits < 128) return 1024;
  if (bits < 192) return 2048;
  return 4096;
}

// Names are compared exactly, including case, and each call makes a separate object.
std::unique_ptr<KeyAgreement> CreateKeyAgreement(std::string_view name) {
  for (const AgreementRow& row : kAgreements) {
    if (row.name == name) return row.make();
  }
  return nullptr;
}

}  // namespace kestorin
