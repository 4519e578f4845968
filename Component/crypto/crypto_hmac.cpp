/*
 * Chooses a MAC by name and computes it over packets. CreateMac copies a table row into a new
 * object, SetKey then prepares a library context, and Compute reuses that context for packet after
 * packet. Without a successful SetKey, Compute returns null. EncryptThenMac only reports the mode;
 * the caller has to pass the data that fits it.
 */
#include "Component/crypto/crypto_hmac.h"

#include "Component/openssl/library.h"

namespace kestorin {
namespace {

struct MacRow {
  MacKind kind;
  bool allowedInFips;
};

// clang-format off
constexpr MacRow kMacs[] = {
  // name                            digest           key MAC  ETM     FIPS
  {{"hmac-sha2-256-etm@openssh.com", Digest::kSha256, 32, 32, true},  true},
  {{"hmac-sha2-512-etm@openssh.com", Digest::kSha512, 64, 64, true},  true},
  {{"hmac-sha1-etm@openssh.com",     Digest::kSha1,   20, 20, true},  true},
  {{"hmac-sha2-256",                 Digest::kSha256, 32, 32, false}, true},
  {{"hmac-sha2-512",                 Digest::kSha512, 64, 64, false}, true},
  {{"hmac-sha1",                     Digest::kSha1,   20, 20, false}, true},
  {{"hmac-sha1-96",                  Digest::kSha1,   20, 12, false}, true},
  {{"hmac-md5",                      Digest::kMd5,    16, 16, false}, false},
};
// clang-format on

}  // namespace

std::unique_ptr<cryptoHMAC> CreateMac(std::string_view name) {
  // "none" has no row in the table, and in FIPS mode it falls through the loop to null.
  if (name == "none" && !FipsActive()) return std::make_unique<cryptoHMAC>();
  for (const MacRow& row : kMacs) {
    if (row.kind.name == name && (row.allowedInFips || !FipsActive())) {
      return std::make_unique<cryptoHMAC>(row.kind);
    }
  }
  return nullptr;
}

// The key length of 0 makes SetKey leave the context null, so this object never computes anything.
cryptoHMAC::cryptoHMAC() : kind_{} {}
cryptoHMAC::cryptoHMAC(const MacKind& kind) : kind_(kind) {}
cryptoHMAC::~cryptoHMAC() = default;

std::string_view cryptoHMAC::Name() const { return kind_.name; }
uint32_t cryptoHMAC::KeyLength() const { return kind_.keyLength; }
uint32_t cryptoHMAC::MacLength() const { return kind_.macLength; }
bool cryptoHMAC::EncryptThenMac() const { return kind_.encryptThenMac; }

void cryptoHMAC::SetKey(const uint8_t* key) {
  context_ = key && KeyLength() != 0 ? NewHmacContext() : nullptr;
  if (context_ && libcrypto.HMAC_Init_ex(context_.get(), key, static_cast<int>(KeyLength()),
                                         LibraryDigest(kind_.digest), nullptr) != 1) {
    // A context that failed to take the key is dropped, so that Compute reports failure and does
    // not run with it.
    context_.reset();
  }
}

const uint8_t* cryptoHMAC::Compute(uint32_t sequence, Bytes data) {
  HMAC_CTX* const context = context_.get();
  uint8_t prefix[sizeof sequence];
  // The sequence number is authenticated ahead of the data, so the same data gets another MAC at
  // another position in the stream.
  StoreU32(prefix, sequence);
  const bool computed = context &&
                        libcrypto.HMAC_Init_ex(context, nullptr, 0, nullptr, nullptr) == 1 &&
                        libcrypto.HMAC_Update(context, prefix, sizeof prefix) == 1 &&
                        libcrypto.HMAC_Update(context, data.data(), data.size()) == 1 &&
                        libcrypto.HMAC_Final(context, digest_.data(), nullptr) == 1;
  // The library writes the whole digest: for "hmac-sha1-96" that is 20 bytes, of which MacLength()
  // covers the first 12.
  return computed ? digest_.data() : nullptr;
}

}  // namespace kestorin
