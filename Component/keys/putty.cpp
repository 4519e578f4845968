// PuTTY's key file, versions 1 and 2.
#include <cstdlib>
#include <string>

#include "Component/crypto/bignum.h"
#include "Component/crypto/crypto_digest.h"
#include "Component/crypto/crypto_dss.h"
#include "Component/crypto/crypto_rsa.h"
#include "Component/keys/formats.h"
#include "Component/keys/key_numbers.h"

namespace kestorin {
namespace {

constexpr std::string_view kCipher = "aes256-cbc";
constexpr std::string_view kVersion1 = "PuTTY-User-Key-File-1: ";
constexpr std::string_view kVersion2 = "PuTTY-User-Key-File-2: ";
constexpr std::string_view kMac = "Private-MAC: ";
// What version 1 wrote in place of the MAC.
constexpr std::string_view kHash = "Private-Hash: ";

// What follows the prefix on the next line; nothing for another line or none.
std::optional<std::string_view> ReadField(Buffer& text, std::string_view prefix) {
  const auto line = text.GetLine();
  if (!line || !line->starts_with(prefix)) return std::nullopt;
  return line->substr(prefix.size());
}

// A field that counts lines, and then those lines.
bool ReadBlob(Buffer& text, std::string_view prefix, Buffer& blob) {
  const auto count = ReadField(text, prefix);
  if (!count) return false;
  for (long left = std::strtol(std::string(*count).c_str(), nullptr, 10); left > 0; --left) {
    const auto bytes = DecodeBase64Line(text.GetLine().value_or(""));
    if (!bytes || bytes->empty()) return false;
    blob.Append(*bytes);
  }
  return true;
}

// Not compared with anything: a wrong passphrase shows as numbers that do not make a key.
bool ReadChecksum(Buffer& text, bool version1) {
  const auto line = text.GetLine();
  return line && (line->starts_with(kMac) || (version1 && line->starts_with(kHash)));
}

bool Decrypt(Buffer& blob, Bytes passphrase) {
  SecretBytes key;
  for (const uint8_t round : {0, 1}) {
    const uint8_t counter[] = {0, 0, 0, round};
    const SecretBytes hash = Hash(Digest::kSha1, {counter, passphrase});
    key.insert(key.end(), hash.begin(), hash.end());
  }
  return DecryptKeyData(kCipher, key, {blob.Ptr(), blob.Length()});
}

EvpKeyPtr ReadRsa(Buffer& publicBlob, Buffer& privateBlob) {
  RsaNumbers key;
  if (!ReadNumbers(publicBlob, &Buffer::GetMPInt, {&key.e, &key.n}) ||
      !ReadNumbers(privateBlob, &Buffer::GetMPInt, {&key.d, &key.p, &key.q, &key.iqmp})) {
    return nullptr;
  }
  // The format lacks these two, and they stay zero.
  key.dmp1 = NewBignum();
  key.dmq1 = NewBignum();
  return MakeKey(std::move(key));
}

EvpKeyPtr ReadDsa(Buffer& publicBlob, Buffer& privateBlob) {
  DsaNumbers key;
  if (!ReadNumbers(publicBlob, &Buffer::GetMPInt, {&key.p, &key.q, &key.g, &key.y}) ||
      !ReadNumbers(privateBlob, &Buffer::GetMPInt, {&key.x})) {
    return nullptr;
  }
  return MakeKey(std::move(key));
}

}  // namespace

EvpKeyPtr LoadPuttyPrivateKey(Bytes file, const char* passphrase) {
  Buffer text(file);
  const bool version1 = text.Text().starts_with(kVersion1);
  const auto algorithm = ReadField(text, version1 ? kVersion1 : kVersion2);
  const auto encryption = ReadField(text, "Encryption: ");
  Buffer publicBlob;
  Buffer privateBlob;
  if (!algorithm || !encryption || !ReadField(text, "Comment: ") ||
      !ReadBlob(text, "Public-Lines: ", publicBlob) ||
      !ReadBlob(text, "Private-Lines: ", privateBlob) || !ReadChecksum(text, version1)) {
    return nullptr;
  }
  if (*encryption == kCipher && !Decrypt(privateBlob, AsBytes(passphrase))) return nullptr;

  publicBlob.GetString();  // The key type again.
  if (algorithm->starts_with(kRsaKeyType)) return ReadRsa(publicBlob, privateBlob);
  if (algorithm->starts_with(kDssKeyType)) return ReadDsa(publicBlob, privateBlob);
  return nullptr;
}

}  // namespace kestorin
