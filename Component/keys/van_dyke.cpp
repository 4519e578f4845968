// The Van Dyke SSH2 key file. Only unencrypted ones are read.
#include "Component/crypto/crypto_dss.h"
#include "Component/crypto/crypto_rsa.h"
#include "Component/keys/formats.h"
#include "Component/keys/key_numbers.h"

namespace kestorin {
namespace {

constexpr std::string_view kBeginLine = "---- BEGIN VAN DYKE SSH2 PRIVATE KEY ----";
constexpr std::string_view kEndLine = "---- END VAN DYKE SSH2 PRIVATE KEY ----";
constexpr int kHeaderLines = 3;
constexpr int kStringsBeforePrivateNumbers = 3;

bool DecodeText(Bytes file, Buffer& data) {
  if (!AsText(file).starts_with(kBeginLine)) return false;
  Buffer text(file);
  for (int i = 0; i < kHeaderLines; ++i) text.GetLine();
  while (const auto line = text.GetLine()) {
    if (*line == kEndLine) return true;
    const auto bytes = DecodeBase64Line(*line);
    if (!bytes) return false;
    data.Append(*bytes);
  }
  return false;
}

bool ReadKey(Buffer& data, std::initializer_list<BignumPtr*> publicNumbers,
             std::initializer_list<BignumPtr*> privateNumbers) {
  if (!ReadNumbers(data, &Buffer::GetMPInt, publicNumbers) || data.GetText() != "none") {
    return false;
  }
  Buffer privatePart(data.GetString().value_or(Bytes()));
  for (int i = 0; i < kStringsBeforePrivateNumbers; ++i) privatePart.GetString();
  return ReadNumbers(privatePart, &Buffer::GetMPInt, privateNumbers);
}

EvpKeyPtr ReadRsa(Buffer& data) {
  RsaNumbers key;
  auto& [n, e, d, p, q, dmp1, dmq1, iqmp] = key;
  if (!ReadKey(data, {&e, &n}, {&d, &p, &q, &dmp1, &dmq1, &iqmp})) return nullptr;
  return MakeKey(std::move(key));
}

EvpKeyPtr ReadDsa(Buffer& data) {
  DsaNumbers key;
  if (!ReadKey(data, {&key.p, &key.q, &key.g, &key.y}, {&key.x})) return nullptr;
  return MakeKey(std::move(key));
}

}  // namespace

EvpKeyPtr LoadVanDykePrivateKey(Bytes file, const char*) {
  Buffer data;
  if (!DecodeText(file, data)) return nullptr;
  data.GetInt64();  // Two words that tell nothing about the key.
  const std::string_view type = data.GetText();
  if (type == kRsaKeyType) return ReadRsa(data);
  if (type == kDssKeyType) return ReadDsa(data);
  return nullptr;
}

}  // namespace kestorin
