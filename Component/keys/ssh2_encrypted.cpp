// The key file of the commercial SSH2, which says "ENCRYPTED" whether it is or not.
#include "Component/crypto/crypto_digest.h"
#include "Component/keys/formats.h"
#include "Component/keys/key_numbers.h"

namespace kestorin {
namespace {

constexpr std::string_view kBeginLine = "---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----";
constexpr std::string_view kEndLine = "---- END SSH2 ENCRYPTED PRIVATE KEY ----";
constexpr std::string_view kCipher = "3des-cbc";
constexpr uint32_t kMagic = 0x3F6FF9EB;
constexpr uint32_t kMinInnerLength = 4;
constexpr uint32_t kMaxDsaMarker = 4;  // The format writes 0.

std::optional<SecretBytes> DecodeText(Bytes file) {
  if (!AsText(file).starts_with(kBeginLine)) return std::nullopt;
  Buffer text(file);
  Buffer joined;
  text.GetLine();
  for (auto line = text.GetLine(); line && !line->empty(); line = text.GetLine()) {
    if (*line == kEndLine) return DecodeBase64Line(joined.Text());
    if (line->ends_with('\\')) {
      // A header goes on for as long as its lines end in a backslash (RFC 4716 section 3.3).
      while (line && line->ends_with('\\')) line = text.GetLine();
    } else if (line->find(':') == std::string_view::npos) {
      joined.AppendCString(*line);
    }
  }
  return std::nullopt;
}

bool Decrypt(Buffer& keyData, Bytes passphrase) {
  SecretBytes key = Hash(Digest::kMd5, {passphrase});
  const SecretBytes secondHalf = Hash(Digest::kMd5, {passphrase, key});
  key.insert(key.end(), secondHalf.begin(), secondHalf.end());
  return DecryptKeyData(kCipher, key, {keyData.Ptr(), keyData.Length()});
}

EvpKeyPtr ReadRsa(Buffer& keyData) {
  RsaNumbers key;
  if (!ReadNumbers(keyData, &Buffer::GetBitCountedBignum,
                   {&key.e, &key.d, &key.n, &key.iqmp, &key.p, &key.q}) ||
      !ComputeCrtExponents(key)) {
    return nullptr;
  }
  return MakeKey(std::move(key));
}

EvpKeyPtr ReadDsa(Buffer& keyData) {
  DsaNumbers key;
  if (keyData.GetInt() > kMaxDsaMarker || !ReadNumbers(keyData, &Buffer::GetBitCountedBignum,
                                                       {&key.p, &key.g, &key.q, &key.y, &key.x})) {
    return nullptr;
  }
  return MakeKey(std::move(key));
}

}  // namespace

EvpKeyPtr LoadSSH2EncryptedPrivateKey(Bytes file, const char* passphrase) {
  const auto decoded = DecodeText(file);
  if (!decoded) return nullptr;
  Buffer data(*decoded);
  if (data.GetInt() != kMagic) return nullptr;
  data.GetInt();  // The total length.
  const std::string_view type = data.GetText();
  const bool encrypted = data.GetText() == kCipher;
  Buffer keyData(data.GetString().value_or(Bytes()));
  if (data.Malformed() || (encrypted && !Decrypt(keyData, AsBytes(passphrase)))) return nullptr;

  const uint32_t length = keyData.Length();
  const uint32_t innerLength = keyData.GetInt();
  if (innerLength < kMinInnerLength || innerLength > length) return nullptr;
  if (type.starts_with("if-modn{sign{rsa")) return ReadRsa(keyData);
  if (type.starts_with("dl-modp{sign{dsa")) return ReadDsa(keyData);
  return nullptr;
}

}  // namespace kestorin
