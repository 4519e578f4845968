// The binary RSA key file of SSH-1.
#include "Component/keys/formats.h"
#include "Component/keys/key_numbers.h"
#include "Component/keys/legacy_cipher.h"
#include "Component/openssl/legacy_algorithms.h"

namespace kestorin {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kIdentification = "SSH PRIVATE KEY FILE FORMAT 1.1\n\0"sv;

bool Decrypt(const LegacyCipher& cipher, std::string_view passphrase, MutableBytes data) {
  std::optional<LegacyAlgorithms> singleDes;
  if (cipher.number == LegacyCipher::kDes) singleDes.emplace();
  LegacyCipherContext context;
  LegacyCipherSetKeyString(context, cipher, passphrase, CipherDirection::kDecrypt);
  return LegacyCipherCrypt(context, data);
}

// Two random bytes come twice, by which a wrong passphrase shows.
bool ReadCheckBytes(Buffer& data) {
  const uint32_t check = data.GetInt();
  return check >> 16 == (check & 0xFFFF);
}

}  // namespace

EvpKeyPtr LoadSSH1PrivateKey(Bytes file, const char* passphrase) {
  if (!AsText(file).starts_with(kIdentification)) return nullptr;
  Buffer data(file.subspan(kIdentification.size()));
  const LegacyCipher* cipher = LegacyCipherByNumber(data.GetChar());
  data.GetInt();  // Reserved.
  data.GetInt();  // The size of the key.
  RsaNumbers key;
  if (!cipher || !ReadNumbers(data, &Buffer::GetBignum16, {&key.n, &key.e})) return nullptr;
  data.GetString();  // The comment.

  if (!Decrypt(*cipher, passphrase, {data.Ptr(), data.Length()}) || !ReadCheckBytes(data) ||
      !ReadNumbers(data, &Buffer::GetBignum16, {&key.d, &key.iqmp, &key.q, &key.p}) ||
      !ComputeCrtExponents(key)) {
    return nullptr;
  }
  return MakeKey(std::move(key));
}

}  // namespace kestorin
